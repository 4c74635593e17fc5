#include "client/panels/xpmstore.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>

#include "client/panels/images/arrow_down.xpm"
#include "client/panels/images/arrow_down_broken.xpm"
#include "client/panels/images/arrow_left.xpm"
#include "client/panels/images/arrow_left_broken.xpm"
#include "client/panels/images/arrow_right.xpm"
#include "client/panels/images/arrow_right_broken.xpm"
#include "client/panels/images/arrow_up.xpm"
#include "client/panels/images/arrow_up_broken.xpm"
#include "client/panels/images/channels.xpm"
#include "client/panels/images/clock.xpm"
#include "client/panels/images/cold.xpm"
#include "client/panels/images/cold_grey.xpm"
#include "client/panels/images/connect.xpm"
#include "client/panels/images/curve_fft.xpm"
#include "client/panels/images/debug.xpm"
#include "client/panels/images/delete.xpm"
#include "client/panels/images/disconnect.xpm"
#include "client/panels/images/downward.xpm"
#include "client/panels/images/edit.xpm"
#include "client/panels/images/factory.xpm"
#include "client/panels/images/flash.xpm"
#include "client/panels/images/key16.xpm"
#include "client/panels/images/leftright.xpm"
#include "client/panels/images/logo.xpm"
#include "client/panels/images/logo_brannel.xpm"
#include "client/panels/images/logo_brannel_neu.xpm"
#include "client/panels/images/meter.xpm"
#include "client/panels/images/regulator.xpm"
#include "client/panels/images/scancont.xpm"
#include "client/panels/images/scanner.xpm"
#include "client/panels/images/scanner_off.xpm"
#include "client/panels/images/scanner_on.xpm"
#include "client/panels/images/scanpause.xpm"
#include "client/panels/images/scanprepare.xpm"
#include "client/panels/images/scanstart.xpm"
#include "client/panels/images/scanstartx.xpm"
#include "client/panels/images/scanstop.xpm"
#include "client/panels/images/scanstopx.xpm"
#include "client/panels/images/screencurve.xpm"
#include "client/panels/images/switchleft.xpm"
#include "client/panels/images/switchright.xpm"
#include "client/panels/images/table.xpm"
#include "client/panels/images/tarniklogo.xpm"
#include "client/panels/images/toleft.xpm"
#include "client/panels/images/toright.xpm"
#include "client/panels/images/upward.xpm"
#include "client/panels/images/warm.xpm"
#include "client/panels/images/warm_grey.xpm"
#include "client/panels/images/zoomauto.xpm"
#include "client/panels/images/zoomin.xpm"
#include "client/panels/images/zoommax.xpm"
#include "client/panels/images/zoomout.xpm"
#include "client/panels/regularfile.h"

const XpmStoreRow _fileList[] = {
    {"scanner.xpm", scanner_xpm},
    {"debug.xpm", debug_xpm},
    {"regulator.xpm", regulator_xpm},
    {"zoomin.xpm", zoomin_xpm},
    {"zoomout.xpm", zoomout_xpm},
    {"zoommax.xpm", zoommax_xpm},
    {"arrow_left.xpm", arrow_left_xpm},
    {"arrow_right.xpm", arrow_right_xpm},
    {"arrow_up.xpm", arrow_up_xpm},
    {"arrow_down.xpm", arrow_down_xpm},
    {"arrow_left_broken.xpm", arrow_left_broken_xpm},
    {"arrow_right_broken.xpm", arrow_right_broken_xpm},
    {"arrow_up_broken.xpm", arrow_up_broken_xpm},
    {"arrow_down_broken.xpm", arrow_down_broken_xpm},
    {"curve_fft.xpm", curve_fft_xpm},
    {"key16.xpm", key16_xpm},
    {"toleft.xpm", toleft_xpm},
    {"toright.xpm", toright_xpm},
    {"upward.xpm", upward_xpm},
    {"downward.xpm", downward_xpm},
    {"flash.xpm", flash_xpm},
    {"edit.xpm", edit_xpm},
    {"delete.xpm", delete_xpm},
    {"channels.xpm", channels_xpm},
    {"clock.xpm", clock_xpm},
    {"table.xpm", table_xpm},
    {"zoomauto.xpm", zoomauto_xpm},
    {"scanstart.xpm", scanstart_xpm},
    {"scanstartx.xpm", scanstartx_xpm},
    {"scanstop.xpm", scanstop_xpm},
    {"scanstopx.xpm", scanstopx_xpm},
    {"scanpause.xpm", scanpause_xpm},
    {"scanner_on.xpm", scanner_on_xpm},
    {"scanner_off.xpm", scanner_off_xpm},
    {"scanprepare.xpm", scanprepare_xpm},
    {"scancont.xpm", scancont_xpm},
    {"screencurve.xpm", screencurve_xpm},
    {"leftright.xpm", leftright_xpm},
    {"cold.xpm", cold_xpm},
    {"cold_grey.xpm", cold_grey_xpm},
    {"warm.xpm", warm_xpm},
    {"warm_grey.xpm", warm_grey_xpm},
    {"connect.xpm", connect_xpm},
    {"disconnect.xpm", disconnect_xpm},
    {"factory.xpm", factory_xpm},
    {"meter.xpm", meter_xpm},
    {"switchleft.xpm", switchleft_xpm},
    {"switchright.xpm", switchright_xpm},
    {"logo.xpm", logo_xpm},
    {"logo_brannel.xpm", logo_brannel_xpm},
    {"logo_brannel_neu.xpm", logo_brannel_neu_xpm},
    {"tarniklogo.xpm", tarniklogo_xpm},
    {nullptr, nullptr},
};

namespace {

QMap<QString, const char* const*> _xpmMap;

}  // namespace

const char* const* xpmStoreRetreiveXpm(const QString& name) {
    if (_xpmMap.isEmpty())
        for (const XpmStoreRow* row = _fileList; row->name; ++row)
            _xpmMap.insert(QString::fromLatin1(row->name), row->xpm);
    return _xpmMap.value(name, nullptr);
}

QPixmap xpmStoreFindPixmap(const QString& name, const QString& folder) {
    if (const char* const* xpm = xpmStoreRetreiveXpm(name)) return QPixmap(xpm);
    if (name.isEmpty()) return QPixmap();
    const QString path = QDir::isRelativePath(name) ? folder + QLatin1Char('/') + name : name;
    QByteArray bytes;
    if (readRegularFile(path, &bytes) != RegularFile::Read) return QPixmap();
    // The ending names the format where the contents leave it open; a picture
    // with a wrong ending is still read by its contents.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage image = QImageReader(&buffer, QFileInfo(path).suffix().toLatin1()).read();
    if (image.isNull()) {
        buffer.seek(0);
        QImageReader byContents(&buffer);
        byContents.setDecideFormatFromContent(true);
        image = byContents.read();
    }
    return QPixmap::fromImage(image);
}
