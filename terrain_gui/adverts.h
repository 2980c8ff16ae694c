#pragma once
// The advert sidebar of the generator window: up to three images listed in assets/Advert.xml under
// the working directory (or, when it has none, in the installed data folder), each shown at a fixed size and opening
// its link in the browser when clicked. Images are local files or, when the build has Qt Network, fetched from the web.
// The list and every image are outside input: only regular files are read (a pipe or a device is refused unopened),
// the list, local images and web bodies are capped in size (a body without a length is given up as soon as it passes
// the cap), images are decoded under the heightmap pixel cap, and only http and https links are ever opened. A list
// (the root's name is free):
//   <Adverts>
//     <Advert><Image>assets/ads/tall.png</Image><Link>https://example.com/</Link></Advert>
//     <Advert><Image>https://example.com/banner.png</Image></Advert>
//   </Adverts>

#include <QByteArray>
#include <QDir>
#include <QLabel>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/grid.h"

class QIODevice;
class QMouseEvent;

namespace quarlen::adverts {

constexpr const char* ADVERT_LIST_PATH = "assets/Advert.xml";  // relative to the working directory
constexpr const char* FAILURE_MESSAGE = "Failed to load adverts.";
constexpr int MAX_ADVERTS = 3;
constexpr int FETCH_TIMEOUT_MS = 6000;                     // bounds a whole web fetch, redirects included
constexpr qint64 MAX_DOWNLOAD_BYTES = 20LL * 1024 * 1024;  // a larger body or local image is not read
constexpr qint64 MAX_LIST_BYTES = 1024 * 1024;             // a larger advert list is not read

// Size and spacing of an advert by its position in the list (0, 1 or 2).
struct AdvertSlot {
    int width;
    int height;
    int space_above;
    int space_below;
};
AdvertSlot advert_slot(int position);

// One of the first three Advert elements. A value is missing when its element is missing or empty;
// otherwise it is the element's text exactly as written, white space included.
struct AdvertEntry {
    int position = 0;
    std::optional<QString> image;
    std::optional<QString> link;
};

// The advert list could not be read or is not well-formed XML.
class AdvertListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The root's direct Advert children, the first three only, with the first direct Image and Link child
// of each. The whole document must be well-formed; otherwise throws AdvertListError.
std::vector<AdvertEntry> parse_advert_list(const QByteArray& xml);

// Whether this build can fetch web images (Qt Network linked in).
bool http_client_available();

// Decodes an image from `device` as RGBA, refusing one whose header claims more than MAX_IMAGE_PIXELS
// before any pixel is decoded. Nothing when it cannot be decoded.
std::optional<ColorImage> decode_rgba_capped(QIODevice& device);

// The body of an HTTP GET of `url`, or nothing on a connection failure, an error status, a body over
// `max_bytes` or no complete answer within `timeout_ms`. Runs a local event loop until done. Always
// nothing in a build without Qt Network.
std::optional<QByteArray> fetch_http(const QString& url, int timeout_ms = FETCH_TIMEOUT_MS,
                                     qint64 max_bytes = MAX_DOWNLOAD_BYTES);

// The image an Image value names, as RGBA: fetched from the web when the value begins with "http" and
// `use_http` is set, otherwise read from the file path (absolute, or relative to `base_folder`, the
// working directory unless the list came from the installed data folder). Nothing when it cannot be
// had; the caller skips the entry.
std::optional<ColorImage> load_advert_image(const QString& source, bool use_http,
                                            const QString& base_folder = QDir::currentPath());

// Whether a link may be handed to the browser: only http and https addresses are.
bool is_browser_link(const QString& link);

// An advert on screen: its image on the advert background, the hand pointer, and on a left press the
// link opened in the browser (no link, or one that is not http or https: the press does nothing).
class AdvertLabel : public QLabel {
    Q_OBJECT
public:
    AdvertLabel(const QImage& image, std::optional<QString> link, const QString& background, QWidget* parent);
    const std::optional<QString>& link() const { return link_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<QString> link_;
};

// Starts filling the sidebar's content area from the advert list (found by asset_base_folder) and
// returns at once: the list is read here, the images are read or fetched, decoded and scaled on a
// worker thread, and each advert is placed on the UI thread as it arrives, in list order: a child label
// of `content`, stacked from the top with its position's spacing, centred, and appended to `labels`.
// The stack keeps its sizes even where it runs past the area's bottom. A missing list does nothing; an
// entry whose image is missing or unreadable is skipped in silence; a list that cannot be parsed, or
// any later failure, logs FAILURE_MESSAGE and stops, keeping the adverts already placed. `done` runs on
// the UI thread once every entry has been placed or skipped, or the filling has stopped; nothing runs
// once `content` is gone. Relative image paths are taken against the list's base folder.
void fill_advert_sidebar(QWidget& content, const QString& background, bool use_http, std::vector<QLabel*>& labels,
                         std::function<void(const QString&)> log, std::function<void()> done);

}  // namespace quarlen::adverts
