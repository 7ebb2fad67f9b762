#pragma once
// The artwork of the top toolbar's buttons and menu choices, by asset name
// ("ico_fps_24", "ico_res_4k", "ico_format_heif", "ico_timer_3s", "ico_color_hdr",
// "ico_profile_log", "ico_flash_auto", "max", "dji-logo", "shure-icon", and the
// microphone's polar patterns "stereo_icon", "bidirectional", "mono-cardioid"): each is
// drawn as a template picture in the tint it is given.
//
// Thread rules: the main thread.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <string_view>

namespace app {

// The short text an icon carries ("24", "4K", "HEIF", "3s", "HDR", "LOG", "AUTO");
// empty for an unknown name.
QString toolbarIconText(std::string_view name);
// Draws the named icon centred in `rect`; returns where its text went (an empty
// rectangle for an unknown name).
QRectF drawToolbarIcon(QPainter &painter, const QRectF &rect, std::string_view name, const QColor &tint);

}  // namespace app
