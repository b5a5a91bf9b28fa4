/*
 * Checks how presenters deliver calls made through GetViewSource() to a view. Calls made while no
 * view is attached are kept with copies of their arguments, and AttachView replays them in order
 * before it returns. With a view attached, a call is posted and needs a run of the event loop to
 * arrive. The recording views turn their calls into strings, so one comparison covers order and
 * arguments.
 */
#include "Presenter/ShapeData.h"
#include "Presenter/ViewCallInterfaces.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <string>
#include <vector>

namespace ViewCallTests {

using namespace Qyr::Oskel;

namespace ViewCallTest {

class ExportView : public QObject, public View::IExportAll
{
public:
    // std::to_string prints six decimals, hence "0.250000" in the expected text.
    void ExportProgressChanged(double progress) override { calls.push_back("progress " + std::to_string(progress)); }
    void ExportFinished() override { calls.push_back("finished"); }
    std::vector<std::string> calls;
};

class GainOffsetView : public QObject, public View::IGainOffsetCapability
{
public:
    void NormalizedGainChanged(double gain) override { calls.push_back("gain " + std::to_string(gain)); }
    void NormalizedOffsetChanged(double offset) override { calls.push_back("offset " + std::to_string(offset)); }
    void Initialize(const std::string& text) override { calls.push_back("init " + text); }
    std::vector<std::string> calls;
};

} // namespace ViewCallTest

using namespace ViewCallTest;

TEST(ViewCalls, KeptInOrderWithTheirOwnArgumentsUntilAViewConnects)
{
    Presenter::ExportAll exportAll;
    exportAll.GetViewSource().ExportProgressChanged(0.25);
    exportAll.GetViewSource().ExportProgressChanged(0.5);
    exportAll.GetViewSource().ExportFinished();
    ExportView view;
    exportAll.GetViewSource().AttachView(view);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"progress 0.250000", "progress 0.500000", "finished"}));

    // With the view connected, calls are posted to its thread and not kept.
    exportAll.GetViewSource().ExportProgressChanged(1.0);
    // Runs the posted call; without it view.calls would still end with "finished".
    QCoreApplication::processEvents();
    EXPECT_EQ(view.calls.back(), "progress 1.000000");
    exportAll.GetViewSource().DetachView(view);
    ExportView late;
    exportAll.GetViewSource().AttachView(late);
    // The late view sees neither the replayed calls nor the one posted to the first view.
    EXPECT_TRUE(late.calls.empty());
    // Detached before the view goes out of scope.
    exportAll.GetViewSource().DetachView(late);
}

TEST(ViewCalls, GainOffsetCallsCarryCopiesOfTheirArguments)
{
    Presenter::GainOffsetCapability capability;
    std::string text = "HAADF";
    capability.GetViewSource().Initialize(text);
    text = "changed";   // the caller's later change does not reach the view
    capability.GetViewSource().NormalizedGainChanged(0.5);
    capability.GetViewSource().NormalizedOffsetChanged(-0.25);
    GainOffsetView view;
    capability.GetViewSource().AttachView(view);
    // Calls of different kinds share one order, and the text is the one passed at the time of the
    // call.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"init HAADF", "gain 0.500000", "offset -0.250000"}));
    capability.GetViewSource().DetachView(view);
}

TEST(ViewCalls, GetModelIsNullWithoutModel)
{
    Presenter::ShapeData shapeData;
    EXPECT_EQ(shapeData.GetModel(), nullptr);
}

} // namespace ViewCallTests
