#pragma once
// Helpers of Hullmod's tests: a capture of log records, the folder of the test executable, and
// a timer that answers the next modal box.

#include <Diagnostics/Logger.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <boost/log/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace HullmodTest {

struct LogRecord {
    Qyr::Oskel::Logger::SeverityLevel severity;
    std::string originator;
    std::string message;
};

class LogBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record)
    {
        auto severity = record[Qyr::Oskel::Logger::severity];
        auto originator = record[Qyr::Oskel::Logger::originator];
        auto text = record[boost::log::expressions::smessage];
        records.push_back(LogRecord{severity ? *severity : Qyr::Oskel::Logger::trace,
                                    originator ? *originator : std::string(), text ? *text : std::string()});
    }
    std::vector<LogRecord> records;
};

// Collects every record that reaches the logging core while it lives.
class LogCapture {
public:
    LogCapture()
    {
        m_sink = boost::make_shared<boost::log::sinks::synchronous_sink<LogBackend>>(boost::make_shared<LogBackend>());
        boost::log::core::get()->add_sink(m_sink);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(m_sink); }
    std::vector<LogRecord> Records()
    {
        m_sink->flush();
        return m_sink->locked_backend()->records;
    }
    // The messages of one channel ("ShellLib", "Main", ...) at or above a severity.
    std::vector<std::string> Messages(const std::string& channel, Qyr::Oskel::Logger::SeverityLevel atLeast)
    {
        std::vector<std::string> out;
        for (const auto& r : Records()) {
            const auto dot = r.originator.rfind('.');
            const std::string recordChannel = dot == std::string::npos ? std::string() : r.originator.substr(dot + 1);
            if (recordChannel == channel && r.severity >= atLeast)
                out.push_back(r.message);
        }
        return out;
    }

private:
    boost::shared_ptr<boost::log::sinks::synchronous_sink<LogBackend>> m_sink;
};

// A QCoreApplication for the life of a test (for tests that need an event loop, not widgets).
struct ScopedCoreApplication {
    int argc = 1;
    char name[16] = "Hullmod_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

inline QString ExecutableFolder()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    QString file = QString::fromUtf8(path, n > 0 ? static_cast<int>(n) : 0);
    return file.left(file.lastIndexOf(QLatin1Char('/')));
}

// Closes every modal box that comes up from now on (polling), counting them and keeping titles.
class ModalCloser : public QObject {
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    titles.push_back(box->windowTitle());
                    texts.push_back(box->text());
                }
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_timer.start(20);
    }
    std::vector<QString> titles;
    std::vector<QString> texts;

private:
    QTimer m_timer;
};

} // namespace HullmodTest
