// The annotations strip: tools handed to the main toolbar, the remembered kind, the last-used
// button, Shift for several shapes; and an annotation tool drawing on an image display.
#include "AnnotationsToolbar.h"
#include "MainToolbar.h"
#include "SettingsService.h"
#include "ShellIdentifiers.h"
#include "WindowsTestSupport.h"

#include <Widgets/Annotations.h>
#include <Widgets/Displays.h>

#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace AnnotationsToolbarTests {

using namespace Qyr::Oskel::ShellLib;
namespace W = Qyr::Oskel::Widgets;
using Qyr::Oskel::Types::AnnotationType;

// Settings in memory, counting writes.
class MemorySettings : public ISettingsService {
public:
    const std::string& GetServiceId() const override { return SettingsServiceId; }
    void SetValue(const QString& key, const QVariant& value) override {
        values[key] = value;
        ++writes;
    }
    QVariant GetValue(const QString& key) const override {
        const auto found = values.find(key);
        return found == values.end() ? QVariant() : found->second;
    }
    QVariant GetValue(const QString& key, const QVariant& fallback) const override {
        const QVariant value = GetValue(key);
        return value.isValid() ? value : fallback;
    }
    void Remove(const QString& key) const override {}
    const Qyr::Oskel::Common::ApplicationOptions& GetCommandLineOptions() const override { throw std::logic_error("unused"); }

    std::map<QString, QVariant> values;
    int writes = 0;
};

// The kind's tool, as the main toolbar holds it.
W::AnnotationTool* ToolOf(MainToolbar& main, AnnotationType type) {
    for (W::ITool* tool : main.Tools()) {
        auto* annotation = qobject_cast<W::AnnotationTool*>(tool);
        if (annotation && annotation->GetAnnotationType() == type) {
            return annotation;
        }
    }
    return nullptr;
}

TEST(AnnotationsToolbarTest, TheStoredKindIsRestoredAndWrittenOnlyWhenItChanges) {
    WindowsTest::Application();
    struct Row {
        const char* what;
        std::optional<QVariant> stored;
        AnnotationType restored;
    };
    const Row rows[] = {
        {"key missing", std::nullopt, AnnotationType::Distance},
        {"7", QVariant(7), AnnotationType::Ellipse},
        {"8", QVariant(8), AnnotationType::Distance},
        {"-1", QVariant(-1), AnnotationType::Distance},
        {"not a number", QVariant(QStringLiteral("x")), AnnotationType::Distance},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MemorySettings settings;
        if (row.stored) {
            settings.values[AnnotationsToolbar::LastUsedAnnotationKey] = *row.stored;
        }
        MainToolbar main;
        AnnotationsToolbar strip(&settings, &main);
        ASSERT_NE(strip.GetLastAction(), nullptr);
        EXPECT_EQ(strip.GetLastAction()->GetAnnotationType(), row.restored);
        EXPECT_EQ(settings.writes, 0);
        auto* lastUsed = strip.findChild<QToolButton*>(QStringLiteral("lastUsedAnnotationButton"));
        EXPECT_EQ(lastUsed->toolTip(), strip.GetLastAction()->toolTip());
        EXPECT_TRUE(static_cast<QWidget*>(strip.GetDropDownPanel())->isHidden());
    }

    // Choosing a kind writes it once; choosing it again writes nothing.
    MemorySettings settings;
    MainToolbar main;
    AnnotationsToolbar strip(&settings, &main);
    main.HandleWidgetsChanged({});
    W::AnnotationTool* rectangle = ToolOf(main, AnnotationType::Rectangle);
    rectangle->setEnabled(true);
    rectangle->trigger();
    EXPECT_EQ(main.ActiveTool(), rectangle);
    EXPECT_EQ(settings.values[AnnotationsToolbar::LastUsedAnnotationKey].toInt(), 5);
    EXPECT_EQ(settings.writes, 1);
    main.DeactivateTool();
    rectangle->trigger();
    EXPECT_EQ(settings.writes, 1);
}

TEST(AnnotationsToolbarTest, ToolsJoinTheMainToolbarAndTheLastUsedButtonFollows) {
    WindowsTest::Application();
    MainToolbar main;
    AnnotationsToolbar strip(nullptr, &main);
    std::vector<int> kinds;
    for (W::ITool* tool : main.Tools()) {
        if (auto* annotation = qobject_cast<W::AnnotationTool*>(tool)) {
            kinds.push_back(static_cast<int>(annotation->GetAnnotationType()));
            EXPECT_FALSE(annotation->isEnabled());
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 3, 2, 5, 4, 7, 6}));
    EXPECT_TRUE(qobject_cast<W::MagnifyTool*>(main.Tools().front()));

    // The panel's buttons carry their tools; the last-used button takes the chosen tool's look.
    auto* arrowButton = static_cast<QWidget*>(strip.GetDropDownPanel())->findChild<QToolButton*>(QStringLiteral("arrowButton"));
    ASSERT_NE(arrowButton, nullptr);
    W::AnnotationTool* arrow = ToolOf(main, AnnotationType::Arrow);
    EXPECT_EQ(arrowButton->defaultAction(), arrow);
    EXPECT_EQ(arrow->toolTip(), arrowButton->toolTip());
    W::ImageWidget image;
    main.HandleWidgetsChanged({&image});
    EXPECT_TRUE(arrow->isEnabled());
    arrowButton->click();
    EXPECT_EQ(main.ActiveTool(), arrow);
    auto* lastUsed = strip.findChild<QToolButton*>(QStringLiteral("lastUsedAnnotationButton"));
    EXPECT_EQ(lastUsed->toolTip(), arrow->toolTip());
    EXPECT_TRUE(lastUsed->isChecked());
    EXPECT_FALSE(arrow->IsMultiInsertMode());

    // Switching to the magnifier unchecks the last-used button and ends the tool's use.
    emit main.ToolUsed(arrow);
    EXPECT_TRUE(arrow->WasUsed());
    main.HandleActivateMagnify();
    EXPECT_FALSE(lastUsed->isChecked());
    EXPECT_FALSE(arrow->WasUsed());

    // The last-used button triggers its action again.
    lastUsed->click();
    EXPECT_EQ(main.ActiveTool(), arrow);
    EXPECT_TRUE(lastUsed->isChecked());
}

TEST(AnnotationsToolbarTest, ShiftTurnsOnSeveralShapesAndTheToolDrawsWithTheMouse) {
    WindowsTest::Application();
    MainToolbar main;
    AnnotationsToolbar strip(nullptr, &main);
    W::ImageWidget image;
    image.resize(200, 200);
    main.HandleWidgetsChanged({&image});
    W::AnnotationTool* line = ToolOf(main, AnnotationType::SimpleLine);
    line->Attach(image);

    image.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    QTest::keyPress(image.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    main.ActivateTool(line);
    EXPECT_TRUE(line->IsMultiInsertMode());
    QTest::keyRelease(image.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
    main.DeactivateTool();
    main.ActivateTool(line);
    EXPECT_FALSE(line->IsMultiInsertMode());

    // Drawing: press, drag, release makes one shape; without several shapes the next replaces it.
    line->SetMultiInsertMode(false);
    QTest::mousePress(&image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(&image, QPoint(60, 40));
    QTest::mouseRelease(&image, Qt::LeftButton, Qt::NoModifier, QPoint(80, 50));
    ASSERT_EQ(image.GetOverlays().size(), 1u);
    auto* shape = qobject_cast<W::ShapeOverlay*>(image.GetOverlays().front());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetPoints(), (std::vector<QPointF>{QPointF(10, 10), QPointF(80, 50)}));
    QTest::mouseClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(image.GetOverlays().size(), 1u);
    line->SetMultiInsertMode(true);
    QTest::mouseClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(7, 7));
    EXPECT_EQ(image.GetOverlays().size(), 2u);
    EXPECT_EQ(line->GetOverlay(image), image.GetOverlays().back());
}

} // namespace AnnotationsToolbarTests
