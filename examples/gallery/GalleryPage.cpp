/*
 * Keeps the gallery's pages in one list, built on first use so that static registrations work in
 * any order.
 */
#include "GalleryPage.h"

namespace QyrGallery {

std::vector<Page>& Pages()
{
    static std::vector<Page> pages;
    return pages;
}

RegisterPage::RegisterPage(int order, const QString& name, std::function<QWidget*()> make)
{
    Pages().push_back({order, name, std::move(make)});
}

} // namespace QyrGallery
