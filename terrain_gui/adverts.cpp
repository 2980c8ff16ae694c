#include "terrain_gui/adverts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QXmlStreamReader>
#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#ifdef QUARLEN_HAVE_NETWORK
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#endif

#include "core/heightmap_io.h"
#include "core/regular_file.h"
#include "core/resample.h"
#include "ui/asset_paths.h"
#include "ui/dialogs.h"
#include "ui/qt_image.h"
#include "ui/ui_post.h"

namespace quarlen::adverts {
namespace {

#ifdef QUARLEN_HAVE_NETWORK
constexpr qint64 READ_BUFFER_BYTES = 256 * 1024;
#endif

std::optional<QString> non_empty(QString text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The text directly inside the current element: its character data up to its first child element
// (comments left out), exactly as written. Leaves the reader at the element's end.
QString read_direct_text(QXmlStreamReader& reader) {
    QString text;
    bool before_first_child = true;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters()) {
            if (before_first_child) text += reader.text();
        } else if (reader.isStartElement()) {
            before_first_child = false;
            reader.skipCurrentElement();
        } else if (reader.isEndElement()) {
            break;
        }
    }
    return text;
}

// One Advert element: the first direct Image and Link children; later ones are ignored.
AdvertEntry read_advert(QXmlStreamReader& reader, int position) {
    AdvertEntry entry;
    entry.position = position;
    bool image_seen = false;
    bool link_seen = false;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.qualifiedName();
        if (name == u"Image" && !image_seen) {
            image_seen = true;
            entry.image = non_empty(read_direct_text(reader));
        } else if (name == u"Link" && !link_seen) {
            link_seen = true;
            entry.link = non_empty(read_direct_text(reader));
        } else {
            reader.skipCurrentElement();
        }
    }
    return entry;
}

// The list is read on the UI thread while the window is built: only a regular file of a sensible size is
// read, so that a pipe, a device or a huge file cannot hold up the window.
QByteArray read_list_file(const QString& path) {
    const SmallFile file = read_small_regular_file(path.toStdString(), MAX_LIST_BYTES);
    if (!file.problem.empty()) throw AdvertListError("cannot read " + path.toStdString() + ": " + file.problem);
    return QByteArray::fromStdString(file.bytes);
}

// A local image is read whole, as a web image is, and under the same cap; a pipe or a device is not read.
std::optional<ColorImage> read_local_image(const QString& value, const QString& base_folder) {
    const QString path = QDir(base_folder).filePath(value);  // an absolute value is kept as it is
    SmallFile file = read_small_regular_file(path.toStdString(), MAX_DOWNLOAD_BYTES);
    if (!file.problem.empty()) return std::nullopt;
    QByteArray bytes = QByteArray::fromStdString(file.bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode_rgba_capped(buffer);
}

std::optional<ColorImage> fetch_web_image(const QString& url) {
    std::optional<QByteArray> body = fetch_http(url);
    if (!body) return std::nullopt;
    QBuffer buffer(&*body);
    buffer.open(QIODevice::ReadOnly);
    return decode_rgba_capped(buffer);
}

// An advert's image as the worker hands it to the UI thread: scaled to its position's size.
struct ArrivedAdvert {
    AdvertEntry entry;
    QImage image;
};

// What the UI thread keeps while adverts arrive. Only the UI thread touches it, except `stopped`,
// which the worker reads to give up once a placement has failed.
struct SidebarFilling {
    QPointer<QWidget> content;
    QString background;
    std::vector<QLabel*>* labels = nullptr;
    std::function<void(const QString&)> log;
    std::function<void()> done;
    int next_top = 0;  // where the next advert's space above begins
    std::atomic<bool> stopped = false;

    void fail() {
        stopped = true;
        log(FAILURE_MESSAGE);
    }
};

// Makes the advert's label and places it, centred, below the adverts already placed plus its space
// above. The labels are placed by hand rather than by a layout: a layout would squeeze them (or their
// spacing) to fit the area, whereas the stack keeps every size and runs past the area's bottom.
void place_advert(SidebarFilling& filling, const ArrivedAdvert& advert) {
    const AdvertSlot slot = advert_slot(advert.entry.position);
    QWidget& content = *filling.content;
    auto label = std::make_unique<AdvertLabel>(advert.image, advert.entry.link, filling.background, &content);
    label->move((content.width() - slot.width) / 2, filling.next_top + slot.space_above);
    label->show();
    filling.labels->push_back(label.get());
    label.release();  // owned by `content` from here on
    filling.next_top += slot.space_above + slot.height + slot.space_below;
}

// The entry's Image value as the worker reads it: a web address as it is, a file path made absolute
// against the list's base folder (the worker must not depend on the working directory later).
AdvertEntry with_settled_source(AdvertEntry entry, bool use_http, const QString& base_folder) {
    if (entry.image && !(use_http && entry.image->startsWith(u"http")))
        entry.image = QDir(QDir(base_folder).absolutePath()).filePath(*entry.image);
    return entry;
}

// The worker: loads the entries one by one, in order, and posts each image that could be had to the
// UI thread; then posts the end. Stops early once a placement has failed.
void load_adverts_in_background(const std::vector<AdvertEntry>& entries, bool use_http,
                                const std::shared_ptr<SidebarFilling>& filling, const QPointer<QObject>& target) {
    for (const AdvertEntry& entry : entries) {
        if (filling->stopped) break;
        std::optional<ColorImage> image;
        try {
            image = load_advert_image(*entry.image, use_http);
        } catch (const std::exception&) {
            image.reset();  // an image that cannot be had skips its entry, whatever the reason
        }
        if (!image) continue;
        try {
            const AdvertSlot slot = advert_slot(entry.position);
            ArrivedAdvert advert{entry, to_qimage(resize_lanczos(*image, slot.width, slot.height))};
            post_to_ui(target, [filling, advert = std::move(advert)] {
                if (filling->stopped) return;
                try {
                    place_advert(*filling, advert);
                } catch (const std::exception&) {
                    filling->fail();
                }
            });
        } catch (const std::exception&) {
            post_to_ui(target, [filling] { filling->fail(); });
            break;
        }
    }
    post_to_ui(target, [filling] { filling->done(); });
}

}  // namespace

AdvertSlot advert_slot(int position) {
    if (position == 0) return {240, 520, 20, 10};
    return {180, 120, 5, 5};
}

std::vector<AdvertEntry> parse_advert_list(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    std::vector<AdvertEntry> entries;
    if (reader.readNextStartElement()) {
        int position = 0;
        while (reader.readNextStartElement()) {
            if (reader.qualifiedName() == u"Advert" && position < MAX_ADVERTS)
                entries.push_back(read_advert(reader, position++));
            else
                reader.skipCurrentElement();
        }
    }
    // Read on to the end: a fault anywhere in the document rejects the whole list.
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError())
        throw AdvertListError("advert list is not well-formed XML: " + reader.errorString().toStdString() + " (line " +
                              std::to_string(reader.lineNumber()) + ")");
    return entries;
}

bool http_client_available() {
#ifdef QUARLEN_HAVE_NETWORK
    return true;
#else
    return false;
#endif
}

std::optional<ColorImage> decode_rgba_capped(QIODevice& device) {
    QImageReader reader(&device);
    const QSize size = reader.size();  // from the header, before any pixel is decoded
    if (!size.isValid() || static_cast<long long>(size.width()) * size.height() > MAX_IMAGE_PIXELS) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return from_qimage(image.convertToFormat(QImage::Format_RGBA8888), true);
}

#ifdef QUARLEN_HAVE_NETWORK
std::optional<QByteArray> fetch_http(const QString& url, int timeout_ms, qint64 max_bytes) {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));  // owned by the manager
    // The network side stops reading once this much waits here unread, so a body without a length
    // (chunked, or ended by closing) is held back at the source while the size check below runs,
    // instead of piling up in memory ahead of it.
    reply->setReadBufferSize(READ_BUFFER_BYTES);
    QByteArray body;
    bool abandoned = false;
    const auto abandon = [&] {
        abandoned = true;
        reply->abort();
    };

    // A body known or found to be too large is abandoned at once, before it is all held in memory.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > max_bytes) abandon();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > max_bytes) abandon();
    });

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, abandon);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        timer.start(timeout_ms);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    timer.stop();

    if (!abandoned) body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (abandoned || reply->error() != QNetworkReply::NoError || status >= 400 || body.size() > max_bytes)
        return std::nullopt;
    return body;
}
#else
std::optional<QByteArray> fetch_http(const QString&, int, qint64) { return std::nullopt; }
#endif

std::optional<ColorImage> load_advert_image(const QString& source, bool use_http, const QString& base_folder) {
    if (use_http && source.startsWith(u"http")) return fetch_web_image(source);
    return read_local_image(source, base_folder);
}

bool is_browser_link(const QString& link) {
    const QUrl url(link);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

AdvertLabel::AdvertLabel(const QImage& image, std::optional<QString> link, const QString& background, QWidget* parent)
    : QLabel(parent), link_(std::move(link)) {
    setObjectName("advert_label");
    // Transparent parts of the image show this background: the label paints it under the pixmap.
    setStyleSheet(QStringLiteral("QLabel#advert_label { background-color: %1; border: none; }").arg(background));
    setPixmap(QPixmap::fromImage(image));
    setFixedSize(image.size());
    setCursor(Qt::PointingHandCursor);
}

void AdvertLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && link_ && is_browser_link(*link_)) {
        try {
            dialogs().open_url(QUrl(*link_));
        } catch (const std::exception& e) {
            std::cerr << "Opening an advert link failed: " << e.what() << std::endl;
        }
    }
    QLabel::mousePressEvent(event);
}

void fill_advert_sidebar(QWidget& content, const QString& background, bool use_http, std::vector<QLabel*>& labels,
                         std::function<void(const QString&)> log, std::function<void()> done) {
    // Relative image paths are taken from the folder the list's assets/ folder is in.
    const std::optional<QString> base_folder = asset_base_folder(ADVERT_LIST_PATH);
    if (!base_folder) {
        done();
        return;
    }
    std::vector<AdvertEntry> entries;
    try {
        for (const AdvertEntry& entry :
             parse_advert_list(read_list_file(QDir(*base_folder).filePath(ADVERT_LIST_PATH))))
            if (entry.image) entries.push_back(with_settled_source(entry, use_http, *base_folder));
    } catch (const std::exception& e) {
        std::cerr << "Adverts: " << e.what() << std::endl;
        log(FAILURE_MESSAGE);
        done();
        return;
    }
    auto filling = std::make_shared<SidebarFilling>();
    filling->content = &content;
    filling->background = background;
    filling->labels = &labels;
    filling->log = std::move(log);
    filling->done = std::move(done);
    const QPointer<QObject> target(&content);
    std::thread(load_adverts_in_background, std::move(entries), use_http, filling, target).detach();
}

}  // namespace quarlen::adverts
