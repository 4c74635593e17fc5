/*
 * Puts a titled frame with one label, the tool's name, where a tool belongs, and makes that frame
 * the control's widget. The derived constructors pick the name and caption and store their
 * arguments for the getters. The injected texts sit apart from the controls, in one table that all
 * DataExport objects share, so a text can be stored before a control exists.
 */
#include "client/maintenance/standin.h"

#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

MaintenanceStandin::MaintenanceStandin(const QString& tool, const QString& caption, QWidget* parent)
    : Control(parent, QString()) {
    auto* box = new QGroupBox(caption, parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(tool, box));
    widget = box;
}

DbgParser::DbgParser(QWidget* parent, bool valueBoxIn, bool fileIn)
    : MaintenanceStandin(QStringLiteral("Script"), QString(), parent),
      valueBox(valueBoxIn),
      file(fileIn) {}

LutFile::LutFile(QWidget* parent, int lutSizeIn, double scaleIn, QString headerIn,
                 QString lutNamesIn)
    : MaintenanceStandin(QStringLiteral("LutFile"), QString(), parent),
      lutSize(lutSizeIn),
      scale(scaleIn),
      header(std::move(headerIn)),
      lutNames(std::move(lutNamesIn)) {}

ParamLoad::ParamLoad(QString caption, QWidget* parent, int paramIndexIn, int lutIn)
    : MaintenanceStandin(QStringLiteral("ParamLoad"), caption, parent),
      paramIndex(paramIndexIn),
      lut(lutIn) {}

DataExport::DataExport(QWidget* parent, QString deviceIn, QString templateIn)
    : MaintenanceStandin(QStringLiteral("DataExport"), QString(), parent),
      device(std::move(deviceIn)),
      templateName(std::move(templateIn)) {}

namespace {
QHash<QString, QString>& injected() {
    static QHash<QString, QString> data;
    return data;
}
}  // namespace

void DataExport::injectData(const QString& ident, const QString& data) {
    injected().insert(ident, data);
}

QString DataExport::injectedData(const QString& ident) {
    // A name never injected gives an empty QString, and value(), unlike operator[], adds no entry
    // for it.
    return injected().value(ident);
}
