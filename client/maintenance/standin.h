#pragma once
// The maintenance tools a panel can place that are not built yet, in the small form they have until
// each is built: a control that shows which tool stands there and keeps what the panel gave it.
// Nothing here runs, sends or reads anything. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QWidget;

// A control whose widget is a frame with the tool's name.
class MaintenanceStandin : public Control {
    Q_OBJECT
public:
    MaintenanceStandin(const QString& tool, const QString& caption, QWidget* parent);
};

// The script tool: valueBox and file choose its value box and its file choice.
class DbgParser : public MaintenanceStandin {
    Q_OBJECT
public:
    DbgParser(QWidget* parent, bool valueBox, bool file);
    bool hasValueBox() const { return valueBox; }
    bool hasFile() const { return file; }

private:
    bool valueBox;
    bool file;
};

class LutFile : public MaintenanceStandin {
    Q_OBJECT
public:
    LutFile(QWidget* parent, int lutSize, double scale, QString header, QString lutNames);
    int getLutSize() const { return lutSize; }
    double getScale() const { return scale; }
    QString getHeader() const { return header; }
    QString getLutNames() const { return lutNames; }

private:
    int lutSize;
    double scale;
    QString header;
    QString lutNames;
};

class ParamLoad : public MaintenanceStandin {
    Q_OBJECT
public:
    ParamLoad(QString caption, QWidget* parent, int paramIndex, int lut);
    int getParamIndex() const { return paramIndex; }
    int getLut() const { return lut; }

private:
    int paramIndex;
    int lut;
};

class DataExport : public MaintenanceStandin {
    Q_OBJECT
public:
    DataExport(QWidget* parent, QString device, QString templateName);
    QString getDevice() const { return device; }
    QString getTemplate() const { return templateName; }

    // Data a display page passes on for export, under its name; the last text of
    // each name is kept until an export takes it.
    static void injectData(const QString& ident, const QString& data);
    static QString injectedData(const QString& ident);

private:
    QString device;
    QString templateName;
};
