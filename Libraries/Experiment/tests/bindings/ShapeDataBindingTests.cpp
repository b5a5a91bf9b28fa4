// Owning trait values across the shape-data binding: a role or shape set on the model reaches the
// view as a clone of its own, and only real changes are announced.
#include "BindingsTestSupport.h"

#include "Presenter/ShapeData.h"

#include <gtest/gtest.h>

#include <QObject>

#include <any>

namespace ShapeDataBindingTests {

using namespace Qyr::Oskel;
using BindingsTest::AttachedModel;
using Qyr::Testing::ProcessEventsUntil;

namespace ShapeDataBindingTest {

class ShapeView : public QObject, public View::IShapeData
{
public:
    void NotifyDestruction() override {}
};

struct NamedRole : Types::OverlayRoleBase
{
    explicit NamedRole(int v)
        : value(v)
    {
    }
    bool EqualFields(const Types::OverlayRoleBase& other) const override
    {
        return static_cast<const NamedRole&>(other).value == value;
    }
    int value;
};

} // namespace ShapeDataBindingTest

using namespace ShapeDataBindingTest;

TEST(ShapeDataBinding, OwningTraitsReachTheViewAsClonesAndAnnounceOnlyChanges)
{
    Threading::BackgroundWorker worker("shape model");
    auto presenter = std::make_shared<Presenter::ShapeData>();
    using ShapeModel = AttachedModel<Model::IShapeData, Presenter::ShapeData>;
    std::unique_ptr<ShapeModel> model;
    worker.Call([&] { model = std::make_unique<ShapeModel>(worker, presenter); });
    ShapeView view;
    presenter->GetViewSource().AttachView(view);

    int shapeAnnouncements = 0, roleAnnouncements = 0;
    auto c1 = view.m_pShapeTrait.Changed().connect([&](const std::any&) { ++shapeAnnouncements; });
    auto c2 = view.m_role.Changed().connect([&](const std::any&) { ++roleAnnouncements; });

    // Empty to empty crosses nothing; a fence value shows that everything before it arrived.
    worker.Call([&] {
        model->m_pShapeTrait.Set(polymorphic_value<Types::Shape>());
        model->m_role.Set(polymorphic_value<Types::OverlayRoleBase>());
        model->m_lineWidth.Set(5.0);
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.m_lineWidth.Get() == 5.0; }));
    EXPECT_EQ(shapeAnnouncements, 0);
    EXPECT_EQ(roleAnnouncements, 0);

    // Empty to held: announced once, and the view holds a clone of its own.
    worker.Call([&] {
        model->m_pShapeTrait.Set(polymorphic_value<Types::Shape>(Types::LineShape({0, 0}, {3, 4})));
        model->m_role.Set(polymorphic_value<Types::OverlayRoleBase>(NamedRole(7)));
        model->m_pShapeTrait.Set(polymorphic_value<Types::Shape>(Types::LineShape({0, 0}, {3, 4})));
        model->m_lineWidth.Set(6.0);
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.m_lineWidth.Get() == 6.0; }));
    EXPECT_EQ(shapeAnnouncements, 1);
    EXPECT_EQ(roleAnnouncements, 1);
    ASSERT_TRUE(view.m_pShapeTrait.Get());
    ASSERT_TRUE(view.m_role.Get());
    EXPECT_TRUE(*view.m_pShapeTrait.Get() == Types::LineShape({0, 0}, {3, 4}));
    EXPECT_EQ(static_cast<const NamedRole&>(*view.m_role.Get()).value, 7);
    worker.Call([&] {
        EXPECT_NE(view.m_pShapeTrait.Get().get(), model->m_pShapeTrait.Get().get());
        EXPECT_NE(view.m_role.Get().get(), model->m_role.Get().get());
    });

    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { model.reset(); });
}

} // namespace ShapeDataBindingTests
