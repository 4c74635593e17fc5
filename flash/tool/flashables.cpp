#include "flash/tool/flashables.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

Flashable::Flashable(const FirmwareFile& file, _Type type, QObject* parent)
    : QObject(parent), _file(&file), _type(type) {}

Flashable* FlashableFactory::buildFlashable(const FirmwareFile& file, Flashable::_Type type,
                                            QObject* parent) {
    if (type == Flashable::ExpansionType) return new Expansion(file, parent);
    return new File(file, parent);
}

FlashableGui* FlashableFactory::buildGui(const FirmwareFile& file, Flashable::_Type type,
                                         QWidget* parent) {
    if (type == Flashable::FileType) return new FileGui(file, parent);
    if (type == Flashable::ExpansionType) return new ExpansionGui(file, parent);
    return nullptr;
}

FlashableGui* FlashableFactory::buildGui(const FirmwareSet::ExpSpec& spec, Flashable::_Type type,
                                         QWidget* parent) {
    if (type != Flashable::ExpansionType) return nullptr;
    QList<FlashableGui*> children;
    for (const FirmwareFile& f : spec.files) children.append(new FileGui(f, nullptr));
    return new ExpansionGui(spec, children, parent);
}

FlashableGui::FlashableGui(const FirmwareFile& file, Flashable::_Type type, QWidget* parent)
    : QObject(parent),
      _name(new QLabel(file.fileName, parent)),
      _version(new QLabel(file.version, parent)),
      _include(new QCheckBox(file.target, parent)),
      _type(type) {
    _flashable = FlashableFactory::buildFlashable(file, type, this);
    const bool usable = file.loaded && file.enabled;
    _include->setEnabled(usable);
    _include->setChecked(usable);
    connect(_include, &QCheckBox::clicked, this, [this](bool) { emit included(); });
}

FlashableGui::FlashableGui(const FirmwareSet::ExpSpec& spec, Flashable::_Type type, QWidget* parent)
    : QObject(parent),
      _name(new QLabel(spec.caption, parent)),
      _version(new QLabel(parent)),
      _include(new QCheckBox(parent)),
      _type(type) {
    connect(_include, &QCheckBox::clicked, this, [this](bool) { emit included(); });
}

bool FlashableGui::isIncluded() const {
    return _include->checkState() != Qt::Unchecked;
}

void FlashableGui::include(bool on) {
    if (!_include->isEnabled()) return;
    _include->setChecked(on);
    emit included();
}

void FlashableGui::enable(bool on) {
    _include->setChecked(on);
    _include->setEnabled(on);
}

int FlashableGui::getFirmwareType() const {
    return _flashable ? _flashable->getFileType() : FirmwareFile::UnknownFile;
}

QBitArray FlashableGui::getMaskInternal() const {
    if (_include->isChecked() && _flashable) return _flashable->mask();
    return QBitArray();
}

void FlashableGui::displayChildren(bool) {}

void FlashableGui::display(bool show) {
    displayChildren(show);
    _name->setVisible(show);
    _version->setVisible(show);
    _include->setVisible(show);
}

FileGui::FileGui(const FirmwareFile& file, QWidget* parent)
    : FlashableGui(file, Flashable::FileType, parent) {}

QWidget* FileGui::getWidget(int column) {
    switch (column) {
        case 0:
            return _include;
        case 1:
            return _name;
        case 2:
            return _version;
        default:
            return nullptr;
    }
}

ExpansionGui::ExpansionGui(const FirmwareFile& file, QWidget* parent)
    : FlashableGui(file, Flashable::ExpansionType, parent) {
    makeButton(parent);
    _include->setTristate(true);
}

ExpansionGui::ExpansionGui(const FirmwareSet::ExpSpec& spec, QList<FlashableGui*> children,
                           QWidget* parent)
    : FlashableGui(spec, Flashable::ExpansionType, parent), _children(children), _spec(&spec) {
    makeButton(parent);
    _include->setTristate(true);
    bool some = false;
    for (FlashableGui* child : _children) {
        child->setParent(this);
        connect(child, &FlashableGui::included, this, &ExpansionGui::updateState);
        // So that the list hears of a child's click too.
        connect(child, &FlashableGui::included, this, &ExpansionGui::childIncluded);
        if (!some && child->isIncluded()) some = true;
    }
    _include->setEnabled(some);
    _include->setChecked(some);
    _version->hide();
    _expand->setCheckable(true);
    connect(_expand, &QPushButton::clicked, this, &ExpansionGui::expand);
    connect(_include, &QCheckBox::clicked, this, &ExpansionGui::includeAll);
}

void ExpansionGui::makeButton(QWidget* parent) {
    _expand = new QPushButton(QStringLiteral("Expand"), parent);
}

QWidget* ExpansionGui::getWidget(int column) {
    switch (column) {
        case 0:
            return _include;
        case 1:
            return _name;
        case 2:
            return _expand;
        default:
            return nullptr;
    }
}

QWidget* ExpansionGui::getWidget(int index, int column) {
    if (index < 0 || index >= _children.size()) return nullptr;
    return _children[index]->getWidget(column);
}

int ExpansionGui::numberOfRows() const {
    return _spec ? _spec->files.size() : 0;
}

QBitArray ExpansionGui::getMaskInternal() const {
    // An expansion switched off as a whole offers none of its files.
    if (!_include->isEnabled()) return QBitArray();
    QBitArray mask;
    for (FlashableGui* child : _children) {
        const QBitArray m = child->mask();
        if (m.size() > mask.size()) mask.resize(m.size());
        mask |= m;
    }
    return mask;
}

void ExpansionGui::displayChildren(bool show) {
    for (FlashableGui* child : _children) child->display(show);
}

void ExpansionGui::expand(bool on) {
    for (FlashableGui* child : _children) child->display(on);
    emit sizeChanged();
}

void ExpansionGui::includeAll(bool checked) {
    for (FlashableGui* child : _children) child->include(checked);
    emit included();
    updateState();
}

void ExpansionGui::updateState() {
    QBitArray mask;
    for (FlashableGui* child : _children) {
        const QBitArray m = child->mask();
        if (m.size() > mask.size()) mask.resize(m.size());
        mask |= m;
    }
    const int count = mask.count(true);
    if (count == _children.size())
        _include->setCheckState(Qt::Checked);
    else if (count > 0)
        _include->setCheckState(Qt::PartiallyChecked);
    else
        _include->setCheckState(Qt::Unchecked);
}

FlashablesListGui::FlashablesListGui(QWidget* parent)
    : QObject(parent),
      _box(new QGroupBox(parent)),
      _scroll(new QScrollArea(_box)),
      _inner(new QWidget),
      _grid(new QGridLayout(_inner)),
      _placeholder(new QLabel(QStringLiteral("searching..."), _inner)),
      _optionTimer(new QTimer(this)) {
    auto* boxGrid = new QGridLayout(_box);
    boxGrid->addWidget(_scroll, 0, 0);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setMinimumSize(450, 300);
    _scroll->setWidget(_inner);
    _scroll->setWidgetResizable(true);
    _grid->addWidget(_placeholder, 0, 0);
    _optionTimer->setSingleShot(true);
    _optionTimer->setInterval(50);
    connect(_optionTimer, &QTimer::timeout, this, &FlashablesListGui::updateOptions);
}

FlashablesListGui::~FlashablesListGui() {
    clearRows();
}

void FlashablesListGui::setFlashablesBoxTitle(const QString& title) {
    _box->setTitle(title);
}

void FlashablesListGui::setFlashablesBoxFlat(bool flat) {
    _box->setFlat(flat);
}

void FlashablesListGui::clearRows() {
    qDeleteAll(_rows);
    _rows.clear();
}

void FlashablesListGui::placeRow(FlashableGui* row, int gridRow) {
    for (int c = 0; c <= 5; ++c)
        if (QWidget* w = row->getWidget(c)) _grid->addWidget(w, gridRow, c);
}

void FlashablesListGui::setFirmwareFilesList(const QList<FirmwareFile>& files,
                                             const QzFlags<QzFlash::_VersionOption>& options) {
    // The widgets of a row belong to the inner widget; they go with the row.
    for (FlashableGui* row : _rows) {
        for (int c = 0; c <= 5; ++c) delete row->getWidget(c);
        if (auto* e = qobject_cast<ExpansionGui*>(row))
            for (int i = 0; i < e->children().size(); ++i)
                for (int c = 0; c <= 5; ++c) delete e->getWidget(i, c);
    }
    clearRows();
    const int r = std::max(_grid->rowCount(), _nextRow);
    for (int j = 0; j < files.size(); ++j) {
        FlashableGui* row = FlashableFactory::buildGui(files[j], Flashable::FileType, _inner);
        placeRow(row, r + j);
        if ((options & QzFlash::TwoStepUpgrade) && row->getFirmwareType() != FirmwareFile::DspFile)
            row->enable(false);
        connect(row, &FlashableGui::included, this, &FlashablesListGui::includesChanged);
        connect(row, &FlashableGui::sizeChanged, this, &FlashablesListGui::onInternalSizeChanged);
        _rows.append(row);
    }
    _nextRow = r + files.size();
    if (files.isEmpty())
        _placeholder->setText(QStringLiteral("No firmware found..."));
    else
        _placeholder->hide();
    _inner->adjustSize();
}

void FlashablesListGui::setExpansionsList(const QList<FirmwareSet::ExpSpec>& expansions) {
    for (const FirmwareSet::ExpSpec& spec : expansions) {
        auto* row = static_cast<ExpansionGui*>(
            FlashableFactory::buildGui(spec, Flashable::ExpansionType, _inner));
        placeRow(row, _nextRow++);
        for (int i = 0; i < row->numberOfRows(); ++i) {
            for (int c = 0; c <= 5; ++c)
                if (QWidget* w = row->getWidget(i, c)) {
                    w->setParent(_inner);
                    _grid->addWidget(w, _nextRow, c);
                }
            ++_nextRow;
        }
        row->expand(false);
        connect(row, &FlashableGui::included, this, &FlashablesListGui::includesChanged);
        connect(row, &ExpansionGui::childIncluded, this, &FlashablesListGui::includesChanged);
        connect(row, &FlashableGui::sizeChanged, this, &FlashablesListGui::onInternalSizeChanged);
        _rows.append(row);
    }
    _inner->adjustSize();
}

void FlashablesListGui::setVersionOptions(const QzFlags<QzFlash::_VersionOption>& options) {
    _versionOptions = options;
    if (!_optionTimer->isActive()) _optionTimer->start();
}

void FlashablesListGui::updateOptions() {
    if (!(_versionOptions & QzFlash::TwoStepUpgrade)) return;
    for (FlashableGui* row : _rows)
        if (row->getFirmwareType() != FirmwareFile::DspFile) row->enable(false);
    emit includesChanged();
}

QBitArray FlashablesListGui::getMask() const {
    QBitArray mask(_rows.size());
    for (FlashableGui* row : _rows) {
        const QBitArray m = row->mask();
        if (m.size() > mask.size()) mask.resize(m.size());
        QBitArray grown = m;
        grown.resize(mask.size());
        mask |= grown;
    }
    return mask;
}

int FlashablesListGui::numberOfCheckedFlashables() const {
    int n = 0;
    for (FlashableGui* row : _rows)
        if (row->isIncluded()) ++n;
    return n;
}

void FlashablesListGui::onInternalSizeChanged() {
    _inner->adjustSize();
    _scroll->setMinimumWidth(static_cast<int>(_inner->width() * 1.05));
    emit sizeChanged();
}
