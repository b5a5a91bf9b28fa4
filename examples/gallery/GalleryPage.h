#pragma once
// A page of the gallery: a name (the screenshot's file name) and a maker of its widget.

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace QyrGallery {

struct Page
{
    int order;
    QString name;
    std::function<QWidget*()> make;
};

std::vector<Page>& Pages();

struct RegisterPage
{
    RegisterPage(int order, const QString& name, std::function<QWidget*()> make);
};

} // namespace QyrGallery
