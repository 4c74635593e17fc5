#pragma once
// What the client takes from the product specification (.qdx, root
// "Productspec"): the product code and names, the server program and port, the
// values it sends and awaits at start-up, the GUI switches, the signals and the
// data groups. readClientSpec reads the plain part of it and judges whether the
// product specification is usable; the main window makes the conditions, display strings
// and the firmware list from the same tree (Qtclient::loadProductSpec). A plain
// value type; the reader holds no state, so any thread may call it.

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include "client/controls/values.h"
#include "util/datagroup.h"

class Condition;
class DocNode;

struct ClientSignal {
    QString name;
    int id = -9999;  // -9999: no "Id"; the name list numbers it after its predecessor
    Condition* condition = nullptr;  // owned by the main window; none without "Condition"
    QString conditionText;           // "Condition" as written
    int line = -1;                   // where the element stands in its file
};

struct ClientProductSpec {
    qint64 code = 0;  // -1: the file gave none
    QString caption;
    QString serverName;
    QString specPath;
    QString autoLoad;
    QString programName;
    QString programVersion;
    QString vendorUrl;
    QString vendorLogo;
    int serverPort = 0;
    int dataChannels = -1;
    int softChannelCount = 0;
    bool hasSwSerNo = true;
    bool parameterSnapshot = false;
    bool multiDevice = false;
    QList<ClientSignal> signalList;
    QMap<int, DataGroup> dataGroups;
};

// The default program name, version and vendor link (without its scheme) that an
// absent "GuiSettings" attribute takes.
inline constexpr const char dfltProgram[] = "Marlo";
inline constexpr const char dfltVersion[] = "v0.2.6";
inline constexpr const char dfltUrl[] = "www.korvane.example";

// A server program name the client may start from its folder: not empty, no
// folder part and no "..".
bool isUsableServerName(const QString& name);

// Reads root into spec (every field above but specPath; the signals without their
// conditions), and the "Init" and "Expect" children of "Server" into init and
// expect (emptied first). True when the product specification is usable: a "Code", a usable
// server "Name", a "Port" of 1 to 65535 and "DataChannels" of 0 or more. Otherwise *why
// (when given) tells the first thing missing and where, as "line 9: Server: Port
// missing". Everything is read in either case.
bool readClientSpec(const DocNode* root, ClientProductSpec& spec, IdValueMap& init,
                    IdValueMap& expect, QString* why = nullptr);
