#include "util/firmwareset.h"

#include <algorithm>

#include "base/error.h"
#include "util/docnode.h"

namespace {

const XmlDocNode* firstChild(const XmlDocNode* node, const char* name) {
    return node ? node->findNode(name) : nullptr;
}

}  // namespace

FirmwareSet::FirmwareSet() : productCode(-1), hwTypeCount(0), fileCount(0) {}

FirmwareFile FirmwareSet::readFileEntry(const DocNode* entry, const QString& folder) {
    const QString none;
    FirmwareFile file(entry->FindAttr(QStringLiteral("Name"), none), folder,
                      entry->FindAttr(QStringLiteral("Target"), none),
                      entry->FindAttrInt(QStringLiteral("AddrFlash"), 0),
                      entry->FindAttrInt(QStringLiteral("AddrVer"), 0),
                      entry->FindAttrInt(QStringLiteral("AddrPrd"), 0),
                      entry->FindAttrInt(QStringLiteral("Optional"), 0) != 0);
    file.maskedBit = fileCount++;
    file.firmwareCapabilities = entry->FindAttrInt(QStringLiteral("FirmwareCap"), 0);
    file.firmwareLock = entry->FindAttrInt(QStringLiteral("FirmwareLock"), 0);
    return file;
}

void FirmwareSet::readFromQdx(const DocNode* root, const QString& folder) {
    hwSpecs.clear();
    productCode = root ? root->FindAttrInt(QStringLiteral("Code"), 0) : 0;

    QList<FirmwareFile> common;
    if (const XmlDocNode* flash = firstChild(firstChild(root, "Server"), "Flash")) {
        for (const XmlDocNode* entry : flash->children)
            common.append(readFileEntry(asDocNode(entry), folder));
        ++hwTypeCount;
    }

    if (const XmlDocNode* controller = firstChild(root, "Controller")) {
        for (const XmlDocNode* child : controller->children) {
            const DocNode* node = asDocNode(child);
            if (child->name == "Variant") {
                HwSpec spec;
                spec.hwType = node->FindAttrInt(QStringLiteral("Code"), 0);
                spec.revision = node->FindAttrInt(QStringLiteral("Revision"), -1);
                spec.caption = node->FindAttr(QStringLiteral("Caption"), QString());
                spec.files = common;
                spec.files.append(parseFirmware(node, folder));
                if (!spec.files.isEmpty()) ++hwTypeCount;
                hwSpecs.append(spec);
            } else if (child->name == "Expansion") {
                parseExpansion(node, folder);
            }
        }
    }

    if (productCode == 0 || hwSpecs.isEmpty())
        throw XmlError("Invalid qdx file: No device types", std::string(), -1);
}

QList<FirmwareFile> FirmwareSet::parseFirmware(const DocNode* node, const QString& folder) {
    const QString caption = node->FindAttr(QStringLiteral("Caption"), QString());
    const QString path = node->FindAttr(QStringLiteral("Path"), caption);
    const int revision = node->FindAttrInt(QStringLiteral("Revision"), 0);
    const QString fileFolder = folder + path + QLatin1Char('/');

    QList<FirmwareFile> files;
    for (const XmlDocNode* child : node->children) {
        if (child->name != "File") continue;
        FirmwareFile file = readFileEntry(asDocNode(child), fileFolder);
        file.revision = revision;
        files.append(file);
    }
    return files;
}

bool FirmwareSet::parseExpansion(const DocNode* node, const QString& folder) {
    ExpSpec spec;
    spec.caption = node->FindAttr(QStringLiteral("Caption"), QString());
    spec.revision = node->FindAttrInt(QStringLiteral("Revision"), 0);
    spec.files = parseFirmware(node, folder);
    if (spec.files.isEmpty()) return false;
    expansions.append(spec);
    return true;
}

QList<FirmwareFile>& FirmwareSet::getFirmwareList(int hwType, int revision) {
    static QList<FirmwareFile> empty;
    for (HwSpec& spec : hwSpecs)
        if (spec.hwType == hwType && spec.revision == revision) return spec.files;
    if (!hwSpecs.isEmpty()) return hwSpecs.first().files;
    return empty;
}

bool FirmwareSet::checkHwType(int hwType, int revision) const {
    return std::any_of(hwSpecs.begin(), hwSpecs.end(), [&](const HwSpec& spec) {
        return spec.hwType == hwType && spec.revision == revision;
    });
}

const QList<FirmwareSet::HwSpec>& FirmwareSet::getHwTypesList(int* count) const {
    if (count) *count = hwTypeCount;
    return hwSpecs;
}

QList<FirmwareSet::ExpSpec>& FirmwareSet::getExpansionList() {
    return expansions;
}

int FirmwareSet::getFirmwareFileCount() const {
    int most = 0;
    for (const HwSpec& spec : hwSpecs) most = std::max(most, spec.files.size());
    return most;
}

void FirmwareSet::disableByCapabilities(int capabilities) {
    auto filter = [capabilities](QList<FirmwareFile>& files) {
        for (FirmwareFile& f : files)
            if (f.firmwareCapabilities != 0 && (f.firmwareCapabilities & capabilities) == 0)
                f.enabled = false;
    };
    for (HwSpec& spec : hwSpecs) filter(spec.files);
    for (ExpSpec& spec : expansions) filter(spec.files);
}

void FirmwareSet::disableByLocks(int locks) {
    auto filter = [locks](QList<FirmwareFile>& files) {
        for (FirmwareFile& f : files)
            if ((f.firmwareLock & locks) != 0) f.enabled = false;
    };
    for (HwSpec& spec : hwSpecs) filter(spec.files);
    for (ExpSpec& spec : expansions) filter(spec.files);
}
