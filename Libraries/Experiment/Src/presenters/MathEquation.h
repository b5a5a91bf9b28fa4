#pragma once
// The equation of the image-maths dialog: a tree of nodes whose inner nodes are operators and whose
// leaves are operands (an image, or a number). The dialog builds it, the maths dialog model resolves
// its image operands to displays and the maths feature computes it. Copying an equation copies the
// whole tree.

#include "ExperimentExport.h"

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

namespace Qyr::Oskel::DataModel {
class Display;
class IImageOutput;
} // namespace Qyr::Oskel::DataModel

namespace Qyr::Oskel::Types {

// What an operand stands for: the text the user typed (a display's id), a number, the display it
// was resolved to, or that display's image output; and the label shown for the operand.
class EXPERIMENT_EXPORT MathPlaceholder
{
public:
    using Value = std::variant<std::wstring, double, DataModel::Display*, DataModel::IImageOutput*>;

    MathPlaceholder() = default;
    explicit MathPlaceholder(Value value, std::wstring label = {});

    // The type of the held alternative. std::bad_optional_access when there is no value,
    // std::bad_variant_access for a value left without an alternative.
    const std::type_info& Type() const;
    // False without a value; a text or a number is set; a pointer is set when it is not null.
    bool IsSet() const;
    // Whether the value is a number; std::bad_optional_access when there is no value.
    bool IsNumber() const;
    void SetLabel(const std::wstring& label);

    std::optional<Value> value;
    std::wstring label;
};

class EXPERIMENT_EXPORT MathNode
{
public:
    virtual ~MathNode();
    virtual std::unique_ptr<MathNode> Clone() const = 0;
    // Whether the node can be computed: every operand is given.
    virtual bool IsComplete() const = 0;

protected:
    MathNode() = default;
    MathNode(const MathNode&) = default;
    MathNode& operator=(const MathNode&) = default;
};

// A node with child nodes, in order. Copying clones the children.
class EXPERIMENT_EXPORT MathOperator : public MathNode
{
public:
    MathOperator() = default;
    MathOperator(const MathOperator& other);
    MathOperator& operator=(const MathOperator& other);
    ~MathOperator() override;

    std::unique_ptr<MathNode> Clone() const override;
    // Complete with at least one child and every child complete.
    bool IsComplete() const override;

    void AddChild(std::unique_ptr<MathNode> child);
    const std::vector<std::unique_ptr<MathNode>>& GetChildren() const { return m_children; }

protected:
    std::vector<std::unique_ptr<MathNode>> m_children;
};

// An operator of two operands: its symbol ("+", "-", "*", "/") and its display name.
class EXPERIMENT_EXPORT MathBinaryOperator : public MathOperator
{
public:
    MathBinaryOperator(std::string symbol, std::string name);
    MathBinaryOperator(std::string symbol, std::string name, std::unique_ptr<MathNode> left,
                       std::unique_ptr<MathNode> right);

    std::unique_ptr<MathNode> Clone() const override;
    // Complete with exactly two complete children.
    bool IsComplete() const override;

    const std::string& GetSymbol() const { return m_symbol; }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_symbol;
    std::string m_name;
};

// A leaf: one placeholder.
class EXPERIMENT_EXPORT MathOperand : public MathNode
{
public:
    MathOperand() = default;
    explicit MathOperand(MathPlaceholder placeholder);

    std::unique_ptr<MathNode> Clone() const override;
    // Complete when the placeholder is set.
    bool IsComplete() const override;

    MathPlaceholder& GetPlaceholder() { return m_placeholder; }
    const MathPlaceholder& GetPlaceholder() const { return m_placeholder; }

private:
    MathPlaceholder m_placeholder;
};

// An operand that stands for an image.
class EXPERIMENT_EXPORT MathImageOperand : public MathOperand
{
public:
    using MathOperand::MathOperand;
    std::unique_ptr<MathNode> Clone() const override;
};

// An equation: one owned root node, or none.
class EXPERIMENT_EXPORT MathEquation
{
public:
    MathEquation() = default;
    explicit MathEquation(std::unique_ptr<MathNode> root);
    // An equation without a root copies as one without a root.
    MathEquation(const MathEquation& other);
    MathEquation& operator=(const MathEquation& other);
    MathEquation(MathEquation&&) noexcept = default;
    MathEquation& operator=(MathEquation&&) noexcept = default;
    ~MathEquation();

    MathNode* GetRoot() { return m_root.get(); }
    const MathNode* GetRoot() const { return m_root.get(); }

    // The root's completeness; an equation without a root is not complete.
    bool IsComplete() const;
    // The operands of the tree, depth first, children in order.
    std::vector<MathOperand*> GetOperands() const;
    // Those operands that stand for images, in the same order.
    std::vector<MathImageOperand*> GetImageOperands() const;

private:
    std::unique_ptr<MathNode> m_root;
};

} // namespace Qyr::Oskel::Types
