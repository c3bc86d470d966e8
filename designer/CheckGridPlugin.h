// Puts CheckGrid into Qt Designer's widget box.
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace Ticksheet {

// Qt Designer loads this as a plugin through the interface ID in Q_PLUGIN_METADATA, and
// Q_INTERFACES lets it cast the object to QDesignerCustomWidgetInterface.
class CheckGridPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit CheckGridPlugin(QObject* parent = nullptr) : QObject(parent) {}

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    // This is false, so Designer does not let other widgets be dropped inside a grid.
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* parent) override;
    QString domXml() const override;
};

} // namespace Ticksheet
