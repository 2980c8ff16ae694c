// The advert sidebar of the generator window, against advert lists and images in a temporary working
// directory: which entries are shown, where and how large, skipped entries, list failures, clicks,
// transparency, and web images served by a small HTTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#ifdef QUARLEN_HAVE_NETWORK
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#endif

#include "terrain_gui/adverts.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/watched_pipe.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"

namespace quarlen {
namespace {

using test::log_lines;
using test::RecordingDialogs;
using test::right_content;
using test::right_sidebar;

// The widgets a window keeps, by their object names.

// Distinct colours, one per test image, so that a label shows which image it holds.
const QColor kRed(220, 20, 20), kGreen(20, 200, 40), kBlue(30, 60, 230), kYellow(230, 210, 20), kCyan(20, 210, 220);

QImage solid_image(QColor colour, int width = 40, int height = 30) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// The colour at the centre of what a label shows.
QColor centre_colour(const QLabel* label) {
    const QImage image = label->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Compares colours allowing a step of rounding in the resampling.
::testing::AssertionResult near_colour(const QColor& actual, const QColor& expected) {
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Makes `path` a file of `bytes` bytes that holds no data (sparse); 0 on success.
int truncate_to(const char* path, qint64 bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(bytes) ? 0 : -1;
}

QString advert(const QString& image, const QString& link = {}) {
    QString xml = "<Advert>";
    if (!image.isNull()) xml += "<Image>" + image + "</Image>";
    if (!link.isNull()) xml += "<Link>" + link + "</Link>";
    return xml + "</Advert>";
}

// Each test runs in an empty temporary working directory with the dialog recorder installed.
class AdvertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        QDir().mkpath("assets");
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    static void write_file(const QString& name, const QByteArray& bytes) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
        file.write(bytes);
    }
    static void write_image(const QString& name, const QImage& image) {
        ASSERT_TRUE(image.save(name, "PNG")) << name.toStdString();
    }
    static void write_list(const QString& adverts) {
        write_file(adverts::ADVERT_LIST_PATH, ("<Adverts>" + adverts + "</Adverts>").toUtf8());
    }

    // A generator window built in the working directory, shown so that its layout is in place, once
    // its adverts have arrived.
    static std::unique_ptr<TerrainApp> open_window(const Theme& theme = default_theme()) {
        auto app = std::make_unique<TerrainApp>(theme);
        app->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app->adverts_loading(); }, 30000));
        QApplication::processEvents();
        return app;
    }

    RecordingDialogs dialogs;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// ---------------------------------------------------------------------------------------------------
// Which adverts are shown, where and how large

TEST_F(AdvertsTest, FirstThreeAdvertsAreStackedWithTheSizeAndSpacingOfTheirPositions) {
    const QColor colours[] = {kRed, kGreen, kBlue, kYellow, kCyan};
    QString list;
    for (int i = 0; i < 5; ++i) {
        write_image(QString("ad%1.png").arg(i), solid_image(colours[i]));
        list += advert(QString("ad%1.png").arg(i));
    }
    write_list(list);

    const auto app = open_window();
    ASSERT_EQ(app->ad_labels().size(), 3u);
    const QRect expected[] = {{10, 20, 240, 520}, {40, 555, 180, 120}, {40, 685, 180, 120}};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = app->ad_labels()[i];
        EXPECT_EQ(label->parentWidget(), right_content(*app));
        EXPECT_EQ(label->geometry(), expected[i]) << "advert " << i;
        EXPECT_EQ(label->pixmap().size(), expected[i].size()) << "stretched to exactly its position's size";
        EXPECT_TRUE(near_colour(centre_colour(label), colours[i])) << "advert " << i;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    }
    // The sidebar keeps its size: the third advert runs past its bottom and is partly hidden.
    EXPECT_EQ(right_sidebar(*app)->size(), QSize(260, 780));
    EXPECT_EQ(right_content(*app)->geometry(), QRect(0, 0, 260, 780));
    EXPECT_GT(app->ad_labels()[2]->geometry().bottom(), right_content(*app)->height());
    EXPECT_TRUE(log_lines(*app).isEmpty());

    // The screenshot shows the cut: the sidebar's last row is the third advert's colour.
    const QImage shot = app->grab().toImage();
    EXPECT_TRUE(near_colour(shot.pixelColor(1010 + 130, 110 + 779), kBlue));
    EXPECT_TRUE(near_colour(shot.pixelColor(1010 + 130, 110 + 20 + 260), kRed));
}

// A skipped first entry leaves no gap, but the next advert keeps the size and spacing of its own
// position. Every way of skipping an entry is silent.
TEST_F(AdvertsTest, SkippedEntriesLeaveNoGapAndLogNothing) {
    write_image("good.png", solid_image(kGreen));
    write_file("broken.png", "this is not an image");
    QDir().mkpath("folder.png");
    const struct {
        const char* name;
        QString first_advert;
    } cases[] = {
        {"no Image element", advert(QString(), "https://example.com/")},
        {"empty Image element", advert("")},
        {"Image with only a child element", "<Advert><Image><b>good.png</b></Image></Advert>"},
        {"blanks around the path", advert("  good.png ")},
        {"line breaks around the path", advert("\ngood.png\n")},
        {"no file at the path", advert("missing.png")},
        {"file that is no image", advert("broken.png")},
        {"a directory", advert("folder.png")},
        {"first Image empty, second good", "<Advert><Image/><Image>good.png</Image></Advert>"},
    };
    for (const auto& c : cases) {
        write_list(c.first_advert + advert("good.png"));
        const auto app = open_window();
        ASSERT_EQ(app->ad_labels().size(), 1u) << c.name;
        EXPECT_EQ(app->ad_labels()[0]->geometry(), QRect(40, 5, 180, 120)) << c.name;
        EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[0]), kGreen)) << c.name;
        EXPECT_TRUE(log_lines(*app).isEmpty()) << c.name;
    }
}

// An image that is a named pipe, a device or larger than the cap is skipped without being read, and
// the adverts after it still come.
TEST_F(AdvertsTest, ImagesThatAreNoRegularFilesAreSkippedAndLaterOnesCome) {
    write_image("good.png", solid_image(kGreen));
    const test::WatchedPipe pipe(path("pipe.png"), 3000);
    ASSERT_TRUE(pipe.created());
    ASSERT_TRUE(QFile::link("/dev/zero", "zero.png"));
    // A real picture with padding after its end, over the cap.
    QFile big("big.png");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    solid_image(kRed).save(&encoded, "PNG");
    big.write(encoded.data());
    big.resize(adverts::MAX_DOWNLOAD_BYTES + 1);
    big.close();
    write_list(advert("pipe.png") + advert("zero.png") + advert("big.png") + advert("good.png"));

    const auto app = open_window();
    EXPECT_FALSE(pipe.reader_waited()) << "the advert worker opened the pipe and waited for a writer";
    EXPECT_TRUE(app->ad_labels().empty()) << "only the first three entries count, and all three are skipped";
    write_list(advert("pipe.png") + advert("good.png"));
    const auto second = open_window();
    ASSERT_EQ(second->ad_labels().size(), 1u);
    EXPECT_TRUE(near_colour(centre_colour(second->ad_labels()[0]), kGreen));
    EXPECT_TRUE(log_lines(*second).isEmpty());
    EXPECT_FALSE(pipe.reader_waited());
}

TEST_F(AdvertsTest, ImagePathsAreTakenFromTheWorkingDirectoryOrAsAbsolute) {
    // Same name beside the list and in the working directory: the working directory's is shown.
    write_image("ad.png", solid_image(kRed));
    write_image("assets/ad.png", solid_image(kBlue));
    QTemporaryDir elsewhere;
    const QString absolute = elsewhere.filePath("abs.png");
    write_image(absolute, solid_image(kYellow));
    write_list(advert("ad.png") + advert(absolute) + advert("assets/ad.png"));

    const auto app = open_window();
    ASSERT_EQ(app->ad_labels().size(), 3u);
    EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[0]), kRed));
    EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[1]), kYellow));
    EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[2]), kBlue));
}

TEST_F(AdvertsTest, OnlyDirectAdvertChildrenCountAndTheFirstImageAndLinkOfEach) {
    write_image("a.png", solid_image(kRed));
    write_image("b.png", solid_image(kGreen));
    write_image("c.png", solid_image(kBlue));
    write_file(adverts::ADVERT_LIST_PATH,
               "<?xml version=\"1.0\"?>\n"
               "<List>\n"
               "  <Group><Advert><Image>c.png</Image></Advert></Group>\n"
               "  <!-- a comment --> <Note>ignored</Note>\n"
               "  <Advert>\n"
               "    <Group><Image>c.png</Image></Group>\n"
               "    <Image>a.png</Image><Image>b.png</Image>\n"
               "    <Link>https://one.example/</Link><Link>https://two.example/</Link>\n"
               "  </Advert>\n"
               "  <advert><Image>c.png</Image></advert>\n"
               "  <Advert><Image>b&#46;png</Image><Link><![CDATA[https://x.example/?a=1&b=2]]></Link></Advert>\n"
               "</List>\n");

    const auto app = open_window();
    ASSERT_EQ(app->ad_labels().size(), 2u);
    EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[0]), kRed));
    EXPECT_EQ(app->ad_labels()[0]->size(), QSize(240, 520));
    EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[1]), kGreen));
    EXPECT_EQ(app->ad_labels()[1]->size(), QSize(180, 120));

    QTest::mouseClick(app->ad_labels()[0], Qt::LeftButton);
    QTest::mouseClick(app->ad_labels()[1], Qt::LeftButton);
    EXPECT_EQ(dialogs.opened_urls,
              (std::vector<QUrl>{QUrl("https://one.example/"), QUrl("https://x.example/?a=1&b=2")}));
}

TEST_F(AdvertsTest, ValuesKeepTheirWhiteSpace) {
    const std::vector<adverts::AdvertEntry> entries = adverts::parse_advert_list(
        "<r><Advert><Image>\n  a.png \n</Image><Link> https://x.example/</Link></Advert>"
        "<Advert><Image>b.png</Image><Link></Link></Advert></r>");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].position, 0);
    EXPECT_EQ(entries[0].image, QString("\n  a.png \n"));
    EXPECT_EQ(entries[0].link, QString(" https://x.example/"));
    EXPECT_EQ(entries[1].position, 1);
    EXPECT_FALSE(entries[1].link.has_value()) << "an empty Link is no link";
}

// ---------------------------------------------------------------------------------------------------
// The list file itself

TEST_F(AdvertsTest, MissingListOrListWithoutAdvertsShowsAndLogsNothing) {
    {
        const auto app = open_window();
        EXPECT_TRUE(app->ad_labels().empty());
        EXPECT_TRUE(log_lines(*app).isEmpty());
    }
    write_list("<Other/>");
    {
        const auto app = open_window();
        EXPECT_TRUE(app->ad_labels().empty());
        EXPECT_TRUE(log_lines(*app).isEmpty());
    }
}

TEST_F(AdvertsTest, AListThatCannotBeParsedLogsTheFailureAndShowsNothing) {
    write_image("a.png", solid_image(kRed));
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty file", ""},
        {"not XML", "Image=a.png"},
        {"unclosed element", "<Adverts><Advert><Image>a.png</Image></Advert>"},
        // Good adverts come first: the whole document must be well-formed before any is shown.
        {"fault after the adverts", "<Adverts><Advert><Image>a.png</Image></Advert></Adverts><extra/>"},
        {"undefined entity", "<Adverts><Advert><Image>a.png&nope;</Image></Advert></Adverts>"},
    };
    for (const auto& c : cases) {
        write_file(adverts::ADVERT_LIST_PATH, c.content);
        const auto app = open_window();
        EXPECT_TRUE(app->ad_labels().empty()) << c.name;
        EXPECT_EQ(log_lines(*app), QStringList{"Failed to load adverts."}) << c.name;
    }

    // A directory where the list should be cannot be read.
    QFile::remove(adverts::ADVERT_LIST_PATH);
    QDir().mkpath(adverts::ADVERT_LIST_PATH);
    const auto app = open_window();
    EXPECT_TRUE(app->ad_labels().empty());
    EXPECT_EQ(log_lines(*app), QStringList{"Failed to load adverts."});
}

// Keeps what is printed to standard error while it lives.
class CapturedStandardError {
public:
    CapturedStandardError() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CapturedStandardError() { std::cerr.rdbuf(previous_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

// How long building and showing a generator window takes here, in milliseconds.
qint64 time_to_show(std::unique_ptr<TerrainApp>& app) {
    QElapsedTimer clock;
    clock.start();
    app = std::make_unique<TerrainApp>(default_theme());
    app->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    return clock.elapsed();
}

// Whatever sits at the list's name, the window shows within a second of an ordinary start: a named
// pipe, a device or a huge file is not read (the log says the adverts failed, standard error why), and
// a list over the size cap is refused even though it is good XML.
TEST_F(AdvertsTest, TheWindowShowsAtOnceWhateverTheListIs) {
    std::unique_ptr<TerrainApp> plain;
    const qint64 ordinary = time_to_show(plain);
    plain.reset();
    write_image("a.png", solid_image(kRed));
    const struct {
        const char* name;
        std::function<void()> make;
        const char* problem;
    } cases[] = {
        {"a named pipe", [] {}, "not a regular file (it is a named pipe)"},
        {"a link to /dev/zero", [] { QFile::link("/dev/zero", adverts::ADVERT_LIST_PATH); }, "it is a device"},
        {"a 4 GB file", [] { ASSERT_EQ(truncate_to(adverts::ADVERT_LIST_PATH, 4LL << 30), 0); }, "larger than"},
        {"good XML over the cap",
         [] { write_list(advert("a.png") + "<!--" + QString(int(adverts::MAX_LIST_BYTES), 'x') + "-->"); },
         "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(adverts::ADVERT_LIST_PATH);
        std::unique_ptr<test::WatchedPipe> pipe;
        if (std::string(c.name) == "a named pipe") {
            pipe = std::make_unique<test::WatchedPipe>(adverts::ADVERT_LIST_PATH, 3000);
            ASSERT_TRUE(pipe->created());
        } else {
            c.make();
        }
        const CapturedStandardError err;
        std::unique_ptr<TerrainApp> app;
        EXPECT_LT(time_to_show(app), ordinary + 1000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app->adverts_loading(); }, 10000));
        EXPECT_TRUE(app->ad_labels().empty());
        EXPECT_EQ(log_lines(*app), QStringList{"Failed to load adverts."});
        EXPECT_NE(err.text().find(c.problem), std::string::npos) << err.text();
        if (pipe) {
            EXPECT_FALSE(pipe->reader_waited()) << "the window opened the pipe and waited for a writer";
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Clicks and look

TEST_F(AdvertsTest, LeftClickOpensOnlyWebLinksThroughTheBrowser) {
    write_image("a.png", solid_image(kRed));
    const struct {
        const char* name;
        QString link;  // null: no Link element
        Qt::MouseButton button;
        std::vector<QUrl> opened;
    } cases[] = {
        {"https link", "https://example.com/page?x=1", Qt::LeftButton, {QUrl("https://example.com/page?x=1")}},
        {"http link", "http://example.com/", Qt::LeftButton, {QUrl("http://example.com/")}},
        {"right button", "https://example.com/", Qt::RightButton, {}},
        {"no link", QString(), Qt::LeftButton, {}},
        {"empty link", "", Qt::LeftButton, {}},
        {"file link", "file:///etc/passwd", Qt::LeftButton, {}},
        {"javascript link", "javascript:alert(1)", Qt::LeftButton, {}},
    };
    for (const auto& c : cases) {
        dialogs.opened_urls.clear();
        write_list(advert("a.png", c.link));
        const auto app = open_window();
        ASSERT_EQ(app->ad_labels().size(), 1u) << c.name;
        EXPECT_EQ(app->ad_labels()[0]->cursor().shape(), Qt::PointingHandCursor) << c.name;
        QTest::mouseClick(app->ad_labels()[0], c.button);
        EXPECT_EQ(dialogs.opened_urls, c.opened) << c.name;
        EXPECT_TRUE(log_lines(*app).isEmpty()) << c.name;
    }
}

TEST_F(AdvertsTest, TransparentPartsShowTheAdvertBackground) {
    // Left half fully transparent, right half opaque red.
    QImage image(60, 40, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 60; ++x) image.setPixelColor(x, y, kRed);
    write_image("half.png", image);
    write_list(advert("half.png"));

    const struct {
        const char* name;
        Theme theme;
        QColor background;
    } cases[] = {
        {"theme colour", Theme(std::map<QString, QString>{{"panel_bg", "#204060"}}), QColor("#204060")},
        {"theme lacking panel_bg", Theme(std::map<QString, QString>{{"background_color", "#000000"}}),
         QColor("#111111")},
    };
    for (const auto& c : cases) {
        const auto app = open_window(c.theme);
        ASSERT_EQ(app->ad_labels().size(), 1u);
        const QImage shot = app->ad_labels()[0]->grab().toImage();
        ASSERT_EQ(shot.size(), QSize(240, 520));
        EXPECT_TRUE(near_colour(shot.pixelColor(40, 260), c.background)) << c.name;
        EXPECT_TRUE(near_colour(shot.pixelColor(200, 260), kRed)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------
// Web images

TEST_F(AdvertsTest, HttpValuesAreFetchedOnlyWithAnHttpClient) {
    // A local file whose name begins with "http": read as a path without a client, fetched (and so
    // failing, as it names no web address) with one.
    write_image("http_ad.png", solid_image(kCyan));
    write_list(advert("http_ad.png"));
    for (const bool use_http : {false, true}) {
        QWidget content;
        std::vector<QLabel*> labels;
        QStringList log;
        bool done = false;
        adverts::fill_advert_sidebar(
            content, "#111111", use_http, labels, [&](const QString& l) { log << l; }, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        EXPECT_EQ(labels.size(), use_http ? 0u : 1u) << "use_http " << use_http;
        EXPECT_TRUE(log.isEmpty());
    }
    EXPECT_EQ(adverts::http_client_available(),
#ifdef QUARLEN_HAVE_NETWORK
              true
#else
              false
#endif
    );
}

#ifdef QUARLEN_HAVE_NETWORK

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An HTTP server on 127.0.0.1 that answers each GET with the prepared raw response for its path; a
// path without one gets no answer at all (the connection stays open). It runs on the test's thread:
// the fetch's own event loop serves it.
class TestHttpServer {
public:
    TestHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    QString url(const QString& path) const {
        return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    // A full response; without content_length the body ends when the connection closes.
    static QByteArray response(const QByteArray& status, const QByteArray& body, bool content_length = true) {
        QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nConnection: close\r\n";
        if (content_length) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return head + "\r\n" + body;
    }

    std::map<QByteArray, QByteArray> responses;
    std::vector<QByteArray> requested;

private:
    void serve(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        const QByteArray path = request.split(' ').value(1);
        requested.push_back(path);
        pending_.erase(socket);
        const auto found = responses.find(path);
        if (found == responses.end()) return;  // never answers
        socket->write(found->second);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

TEST_F(AdvertsTest, WebImagesAreShownAndFailedFetchesSkipped) {
    TestHttpServer server;
    const QByteArray green = png_bytes(solid_image(kGreen));
    const QByteArray red = png_bytes(solid_image(kRed));
    server.responses["/ok.png"] = TestHttpServer::response("200 OK", green);
    server.responses["/gone.png"] = TestHttpServer::response("404 Not Found", red);  // a picture, but an error
    server.responses["/error.png"] = TestHttpServer::response("500 Internal Server Error", red);
    server.responses["/junk.png"] = TestHttpServer::response("200 OK", "no image here");
    // Data after a PNG's end is ignored by the decoder: only the size cap keeps these away.
    server.responses["/padded.png"] = TestHttpServer::response("200 OK", red + QByteArray(4096, 'x'), false);
    server.responses["/huge.png"] =
        TestHttpServer::response("200 OK", red + QByteArray(adverts::MAX_DOWNLOAD_BYTES + 1, 'x'), false);
    server.responses["/declared-huge.png"] = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                             QByteArray::number(adverts::MAX_DOWNLOAD_BYTES + 1) + "\r\n\r\n" + red;

    const struct {
        const char* name;
        QStringList images;
        QColor shown;  // invalid: nothing shown
    } cases[] = {
        {"image served", {server.url("/ok.png")}, kGreen},
        {"error statuses and an undecodable body skipped",
         {server.url("/gone.png"), server.url("/error.png"), server.url("/junk.png")},
         QColor()},
        {"body under the cap", {server.url("/padded.png")}, kRed},
        {"bodies over the cap skipped", {server.url("/huge.png"), server.url("/declared-huge.png")}, QColor()},
        {"connection refused", {"http://127.0.0.1:1/ad.png"}, QColor()},
    };
    for (const auto& c : cases) {
        QString list;
        for (const QString& image : c.images) list += advert(image);
        write_list(list);
        const auto app = open_window();
        EXPECT_TRUE(log_lines(*app).isEmpty()) << c.name;
        if (!c.shown.isValid()) {
            EXPECT_TRUE(app->ad_labels().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(app->ad_labels().size(), 1u) << c.name;
        EXPECT_EQ(app->ad_labels()[0]->size(), QSize(240, 520)) << c.name;
        EXPECT_TRUE(near_colour(centre_colour(app->ad_labels()[0]), c.shown)) << c.name;
    }
    // Every web image is asked for. (Qt's HTTP client may resend a request on its own when a connection
    // drops before any answer, so the count of requests is not exact under load.)
    const std::set<QByteArray> asked(server.requested.begin(), server.requested.end());
    EXPECT_EQ(asked.size(), 7u);
}

TEST_F(AdvertsTest, AServerThatNeverAnswersIsGivenUpAfterTheTimeOut) {
    TestHttpServer server;
    server.responses["/ok.png"] = TestHttpServer::response("200 OK", png_bytes(solid_image(kBlue)));
    write_list(advert(server.url("/silent.png")) + advert(server.url("/ok.png")));

    QElapsedTimer clock;
    clock.start();
    const auto app = open_window();
    // A generous bound, only to show that the fetch ends rather than hangs.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(server.requested, (std::vector<QByteArray>{"/silent.png", "/ok.png"}));
    ASSERT_EQ(app->ad_labels().size(), 1u);
    EXPECT_EQ(app->ad_labels()[0]->geometry(), QRect(40, 5, 180, 120));
    EXPECT_TRUE(log_lines(*app).isEmpty());
}

// The window does not wait for its adverts: it is built and shown while a server has not answered,
// and the adverts arrive later in their list order and sizes, the silent one given up after the time-out.
TEST_F(AdvertsTest, TheWindowShowsBeforeASilentServerIsGivenUp) {
    TestHttpServer server;
    server.responses["/ok.png"] = TestHttpServer::response("200 OK", png_bytes(solid_image(kGreen)));
    write_image("local.png", solid_image(kRed));
    write_list(advert(server.url("/silent.png")) + advert(server.url("/ok.png")) + advert("local.png"));

    TerrainApp app(default_theme());
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    EXPECT_TRUE(app.adverts_loading());
    EXPECT_TRUE(app.ad_labels().empty()) << "nothing placed while the first server is silent";
    // The working directory may change meanwhile: the local image's path was settled at the start.
    QDir::setCurrent(QDir::tempPath());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.adverts_loading(); }, 30000));
    EXPECT_EQ(server.requested.front(), "/silent.png");
    ASSERT_EQ(app.ad_labels().size(), 2u);
    EXPECT_EQ(app.ad_labels()[0]->geometry(), QRect(40, 5, 180, 120));
    EXPECT_TRUE(near_colour(centre_colour(app.ad_labels()[0]), kGreen));
    EXPECT_EQ(app.ad_labels()[1]->geometry(), QRect(40, 135, 180, 120));
    EXPECT_TRUE(near_colour(centre_colour(app.ad_labels()[1]), kRed));
    EXPECT_TRUE(log_lines(app).isEmpty());
}

// A window closed while its adverts are still loading is left alone: what arrives later is dropped.
TEST_F(AdvertsTest, AdvertsArrivingAfterTheWindowClosedAreDropped) {
    TestHttpServer server;
    server.responses["/ok.png"] = TestHttpServer::response("200 OK", png_bytes(solid_image(kGreen)));
    write_list(advert(server.url("/silent.png")) + advert(server.url("/ok.png")));

    auto app = std::make_unique<TerrainApp>(default_theme());
    app->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requested.empty(); }, 10000));
    app.reset();
    // The worker gives up the silent server, fetches the next image and posts it to the closed window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requested.size() >= 2; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(server.requested.back(), "/ok.png");
}

// An HTTP server on 127.0.0.1 on a thread of its own that answers one GET with a chunked body of
// `total_bytes` (no Content-Length), sent as fast as the client takes it; it stops by itself when the
// body is sent or the client has gone, and counts the body bytes the client took.
class ChunkedBodyServer {
public:
    explicit ChunkedBodyServer(std::int64_t total_bytes) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, total_bytes] { serve(total_bytes); });
    }
    ~ChunkedBodyServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    QString url() const { return QString("http://127.0.0.1:%1/stream.png").arg(port_); }
    bool listening() const { return port_ != 0; }
    // Waits until the server has stopped; then body_bytes_sent() is final.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }
    std::int64_t body_bytes_sent() const { return sent_; }

private:
    void serve(std::int64_t total_bytes) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, std::size_t(got));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n";
        bool open = send_all(client, head.data(), head.size());
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        while (open && sent_ < total_bytes) {
            open = send_all(client, chunk.data(), chunk.size());
            if (open) sent_ += 0x10000;
        }
        if (open) send_all(client, "0\r\n\r\n", 5);
        ::close(client);
    }

    static bool send_all(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::int64_t> sent_ = 0;
    std::thread thread_;
};

// A body without a length is given up as soon as it passes the cap: the client stops taking it from
// the server then, instead of reading on (and holding it all in memory) before the size is checked.
TEST_F(AdvertsTest, AChunkedBodyIsAbandonedAsSoonAsItPassesTheCap) {
    constexpr std::int64_t CAP = 1 << 20;
    constexpr std::int64_t BODY = 512LL << 20;
    ChunkedBodyServer server(BODY);
    ASSERT_TRUE(server.listening());
    EXPECT_FALSE(adverts::fetch_http(server.url(), 60000, CAP).has_value());
    server.wait();
    // What the client took is the cap plus what the buffers on the way hold (a few megabytes on
    // 127.0.0.1), far from the whole body.
    EXPECT_LT(server.body_bytes_sent(), CAP + (32LL << 20)) << "of a body of " << BODY << " bytes";
}

#endif  // QUARLEN_HAVE_NETWORK

}  // namespace
}  // namespace quarlen
