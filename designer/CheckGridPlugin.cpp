/*
 * Describes CheckGrid to Qt Designer with fixed strings and a theme icon, builds a new grid under
 * the parent Designer passes, and supplies the XML that a dropped widget starts from: the object
 * name checkGrid and a size of 480 by 320.
 */
#include "CheckGridPlugin.h"

#include "CheckGrid.h"

#include <QIcon>

namespace Ticksheet {

QString CheckGridPlugin::name() const
{
    // This must be the same namespaced name as the widget class in domXml.
    return "Ticksheet::CheckGrid";
}

QString CheckGridPlugin::group() const
{
    return "Item Views (Model-Based)";
}

QString CheckGridPlugin::toolTip() const
{
    return "A table with a check box on every row";
}

QString CheckGridPlugin::whatsThis() const
{
    return "Shows an item model one row per record, with a check box in front of every row and a box that ticks "
           "them all.";
}

QString CheckGridPlugin::includeFile() const
{
    // Form code generated from a .ui file includes this path, so the header has to sit under a
    // ticksheet directory on the include path.
    return "ticksheet/CheckGrid.h";
}

QIcon CheckGridPlugin::icon() const
{
    return QIcon::fromTheme("view-list-details");
}

QWidget* CheckGridPlugin::createWidget(QWidget* parent)
{
    return new CheckGrid(parent);
}

QString CheckGridPlugin::domXml() const
{
    return R"(<ui language="c++">
  <widget class="Ticksheet::CheckGrid" name="checkGrid">
    <property name="geometry"><rect><x>0</x><y>0</y><width>480</width><height>320</height></rect></property>
  </widget>
</ui>
)";
}

} // namespace Ticksheet
