#pragma once
// Weighted linear least squares shared by the background fitters, the quantifier and the EELS
// models. Internal to the library.

#include <Eigen/Dense>

#include <vector>

namespace Qyr::Imaging::Brix::detail {

struct LinearFit {
    Eigen::VectorXd coefficients;   // 0 for a column that could not be determined
    Eigen::VectorXd variances;      // a large value for such a column
    std::vector<bool> determined;
    // Of the non-negative solve: the covariances of the free coefficients (the inverse of their
    // normal matrix), 0 between a coefficient held at 0 or undetermined and any other; the
    // diagonal is `variances`.
    Eigen::MatrixXd covariances;
};

inline constexpr double kUndeterminedVariance = 1e30;

// Minimises Σ_j w_j (y_j − Σ_k A_jk x_k)² over the rows given. Columns that are zero or
// linearly dependent on earlier ones (relative pivot below 1e-10) are left undetermined.
LinearFit SolveWeighted(const Eigen::MatrixXd& a, const Eigen::VectorXd& y, const Eigen::VectorXd& w);

// As above from the normal matrix N = AᵀWA and the right side AᵀWy.
LinearFit SolveNormal(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs);

// The same minimum with every coefficient at least 0 (Lawson and Hanson's active set on the normal
// equations, columns scaled to unit diagonal). Undetermined columns as above. A free coefficient's
// variance is that of the fit of the free columns; a coefficient held at 0 gets the variance it
// would have if it alone were freed as well.
LinearFit SolveNonNegative(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs);
LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const Eigen::VectorXd& y, const Eigen::VectorXd& w);
// Of each column of a matrix the rows [first, end) outside which it is zero (first = end for a
// zero column): fixed with the matrix, so that a fit over it many times finds them once.
struct ColumnSpans {
    std::vector<Eigen::Index> first, end;
};
ColumnSpans NonZeroSpans(const Eigen::MatrixXd& a);
// out = a·x over the spans of `a` (NonZeroSpans of it): each row's sum formed over the columns in
// their order from 0, as the dense product forms it, the products outside a column's span (its
// zeros) left out, so that the sums are the dense product's to the last bit. (Dense where x is
// not finite: a zero times an infinite coefficient is no zero.)
void SpannedProduct(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& x, Eigen::VectorXd& out);
// As SolveWeightedNonNegative, with the spans of `a` given (NonZeroSpans of it).
LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& y, const Eigen::VectorXd& w);
// The same into `fit`, whose storage it takes again (the passes of a fit, one after another).
void SolveWeightedNonNegative(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                              LinearFit& fit);
// The coefficients of SolveNonNegative alone (variances left at kUndeterminedVariance, no
// covariances): for the passes of a fit whose last pass gives the errors.
LinearFit SolveNonNegativeCoefficients(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs);

// The rows and columns `index` of a square matrix, in that order.
Eigen::MatrixXd SubMatrix(const Eigen::MatrixXd& m, const std::vector<Eigen::Index>& index);

} // namespace Qyr::Imaging::Brix::detail
