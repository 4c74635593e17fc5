// Plug-in types of the test program, made by name through the registry like
// the library's: a Recorder, and a plug-in that shows a label.
#include <QLabel>

#include "display/framework/snapshotmgr.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"

namespace {

GPlugin* makeRecorder(QWidget*, QString name);
GPlugin* makeWidget(QWidget* parent, QString name);
GPlugin* makeSnapshotter(QWidget* parent, QString name);

const GPlugin::PluginDescriptor recorderType(QStringLiteral("Recorder Test Type"), QString(), 0x20,
                                             makeRecorder);
const GPlugin::PluginDescriptor widgetType(QStringLiteral("Widget Test Type"), QString(), 0x20,
                                           makeWidget);

const GPlugin::PluginDescriptor snapshotType(QStringLiteral("Snapshot Test Type"), QString(), 0x20,
                                             makeSnapshotter);

// A display with a snapshot manager of its own; its provider counts the saves
// in the plug-in's name ("<name> saved").
struct SnapshotPlugin : GPlugin {
    SnapshotPlugin(QString name)
        : GPlugin(nullptr, name, &snapshotType),
          mgr(new SnapshotMgr(name, nullptr, &provider, -1, this)) {}
    SnapshotMgr* getSnapshotManager() const override { return mgr; }
    FakeProvider provider;
    SnapshotMgr* mgr;
};

struct WidgetPlugin : GPlugin {
    WidgetPlugin(QWidget* parent, QString name)
        : GPlugin(parent, name, &widgetType), label(new QLabel(name, parent)) {}
    ~WidgetPlugin() override { delete label; }
    QWidget* getWidget() override { return label; }
    QLabel* label;
};

GPlugin* makeRecorder(QWidget*, QString name) {
    return new Recorder(nullptr, name, &recorderType);
}
GPlugin* makeWidget(QWidget* parent, QString name) {
    return new WidgetPlugin(parent, name);
}
GPlugin* makeSnapshotter(QWidget*, QString name) {
    return new SnapshotPlugin(name);
}

}  // namespace
