/*
 * Implements the equation tree. Operators own their children and the equation owns the root, so
 * copying, completeness checks and operand searches work down from the top by recursion. Copies go
 * through the virtual Clone, which keeps a node's concrete type. A missing child is a null
 * pointer: it is copied as null, makes the tree incomplete and is passed over when operands are
 * collected.
 */
#include "presenters/MathEquation.h"

#include <utility>

namespace Qyr::Oskel::Types {

// ---- MathPlaceholder ----------------------------------------------------------------------------

MathPlaceholder::MathPlaceholder(Value value_, std::wstring label_)
    : value(std::move(value_))
    , label(std::move(label_))
{
}

const std::type_info& MathPlaceholder::Type() const
{
    return std::visit([](const auto& held) -> const std::type_info& { return typeid(held); }, value.value());
}

bool MathPlaceholder::IsSet() const
{
    if (!value)
        return false;
    // A variant can lose its alternative when an assignment throws midway; std::visit would then
    // throw, so this test comes first.
    if (value->valueless_by_exception())
        return false;
    return std::visit(
        [](const auto& held) {
            // held is a const reference, so decay_t strips both before the pointer test. An empty
            // text and 0.0 count as set, a null Display* does not.
            if constexpr (std::is_pointer_v<std::decay_t<decltype(held)>>)
                return held != nullptr;
            else
                return true;
        },
        *value);
}

bool MathPlaceholder::IsNumber() const
{
    return std::holds_alternative<double>(value.value());
}

void MathPlaceholder::SetLabel(const std::wstring& label_)
{
    label = label_;
}

// ---- Nodes ---------------------------------------------------------------------------------------

MathNode::~MathNode() = default;

MathOperator::MathOperator(const MathOperator& other)
    : MathNode(other)
{
    m_children.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        m_children.push_back(child ? child->Clone() : nullptr);
}

MathOperator& MathOperator::operator=(const MathOperator& other)
{
    if (this != &other)
    {
        // The clones are made before m_children is touched, so a throwing Clone leaves this
        // operator unchanged.
        MathOperator copy(other);
        m_children = std::move(copy.m_children);
    }
    return *this;
}

MathOperator::~MathOperator() = default;

std::unique_ptr<MathNode> MathOperator::Clone() const
{
    return std::make_unique<MathOperator>(*this);
}

bool MathOperator::IsComplete() const
{
    if (m_children.empty())
        return false;
    for (const auto& child : m_children)
        if (!child || !child->IsComplete())
            return false;
    return true;
}

void MathOperator::AddChild(std::unique_ptr<MathNode> child)
{
    m_children.push_back(std::move(child));
}

MathBinaryOperator::MathBinaryOperator(std::string symbol, std::string name)
    : m_symbol(std::move(symbol))
    , m_name(std::move(name))
{
}

MathBinaryOperator::MathBinaryOperator(std::string symbol, std::string name, std::unique_ptr<MathNode> left,
                                       std::unique_ptr<MathNode> right)
    : MathBinaryOperator(std::move(symbol), std::move(name))
{
    m_children.push_back(std::move(left));
    m_children.push_back(std::move(right));
}

std::unique_ptr<MathNode> MathBinaryOperator::Clone() const
{
    return std::make_unique<MathBinaryOperator>(*this);
}

bool MathBinaryOperator::IsComplete() const
{
    // The base check alone would accept one child or three. After the two-argument constructor the
    // operator is incomplete until a second AddChild, and a third makes it incomplete again.
    return m_children.size() == 2 && MathOperator::IsComplete();
}

MathOperand::MathOperand(MathPlaceholder placeholder)
    : m_placeholder(std::move(placeholder))
{
}

std::unique_ptr<MathNode> MathOperand::Clone() const
{
    // Display and image output pointers in the placeholder are copied as they are, so the clone
    // refers to the same objects.
    return std::make_unique<MathOperand>(*this);
}

bool MathOperand::IsComplete() const
{
    return m_placeholder.IsSet();
}

// Without this override an image operand would be cloned as a plain MathOperand, and
// GetImageOperands would miss it in a copied equation.
std::unique_ptr<MathNode> MathImageOperand::Clone() const
{
    return std::make_unique<MathImageOperand>(*this);
}

// ---- MathEquation --------------------------------------------------------------------------------

namespace MathEquationDetail {

// dynamic_cast of a null pointer gives null, so an empty root or child matches neither branch. For
// (a + 2) * b the order is a, 2, b.
void CollectOperands(MathNode* node, std::vector<MathOperand*>& operands)
{
    if (auto* op = dynamic_cast<MathOperator*>(node))
    {
        for (const auto& child : op->GetChildren())
            CollectOperands(child.get(), operands);
    }
    else if (auto* operand = dynamic_cast<MathOperand*>(node))
        operands.push_back(operand);
}

} // namespace MathEquationDetail

MathEquation::MathEquation(std::unique_ptr<MathNode> root)
    : m_root(std::move(root))
{
}

MathEquation::MathEquation(const MathEquation& other)
    : m_root(other.m_root ? other.m_root->Clone() : nullptr)
{
}

MathEquation& MathEquation::operator=(const MathEquation& other)
{
    if (this != &other)
        m_root = other.m_root ? other.m_root->Clone() : nullptr;
    return *this;
}

MathEquation::~MathEquation() = default;

bool MathEquation::IsComplete() const
{
    return m_root && m_root->IsComplete();
}

// The pointers refer to nodes this equation owns: changes through them change the tree, and they
// dangle once the equation is destroyed or assigned to.
std::vector<MathOperand*> MathEquation::GetOperands() const
{
    std::vector<MathOperand*> operands;
    MathEquationDetail::CollectOperands(m_root.get(), operands);
    return operands;
}

std::vector<MathImageOperand*> MathEquation::GetImageOperands() const
{
    std::vector<MathImageOperand*> images;
    for (MathOperand* operand : GetOperands())
        if (auto* image = dynamic_cast<MathImageOperand*>(operand))
            images.push_back(image);
    return images;
}

} // namespace Qyr::Oskel::Types
