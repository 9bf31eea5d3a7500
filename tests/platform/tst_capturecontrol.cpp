#include "AviProbe.h"
#include "CaptureControl.h"
#include "CaptureDialogs.h"
#include "DibFile.h"
#include "Footage.h"
#include "ModalDialog.h"
#include "SceneCamera.h"
#include "SettingsStore.h"
#include "SourcesDialog.h"
#include "TestData.h"
#include "ZLib.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <unistd.h>

// The capture control against real GStreamer with the test scene camera (the
// monitor is skipped so every machine looks alike), recordings read back
// with ffprobe; and the scene itself, which is deterministic.
class tst_CaptureControl final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // The scene paints a pure red band at the top of the picture; in the
    // bottom-up frame that is the last rows in memory.
    static bool isRed(const std::uint8_t* px) { return px[0] < 10 && px[1] < 10 && px[2] > 245; }

    // This process's memory in kB: resident now ("VmRSS:") or at its peak
    // ("VmHWM:"); -1 when unreadable.
    static qint64 memoryKb(const char* field) {
        const QByteArray status = TestData::readFile(QStringLiteral("/proc/self/status"));
        const qsizetype at = status.indexOf(field);
        return at < 0 ? -1 : status.mid(at + qstrlen(field)).trimmed().split(' ')[0].toLongLong();
    }
    // The running source helper this process started, by its name and
    // parent, or 0.
    static pid_t sourceHelper() {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QList<QByteArray> stat = TestData::readFile("/proc/" + pid + "/stat").split(' ');
            if (stat.value(1) == "(sentorix-source)" && stat.value(2) != "Z" &&
                stat.value(3).toInt() == ::getpid())
                return pid.toInt();
        }
        return 0;
    }

    // Opens a driver dialog, picks an entry in each of the named lists and
    // accepts it.
    static void choose(void (*show)(CaptureControl&, QWidget*), CaptureControl& capture,
                       const QList<std::pair<QString, QVariant>>& picks) {
        ModalDialog::whenOpen([picks](QDialog* d) {
            for (const auto& [name, value] : picks) {
                if (auto* spin = d->findChild<QSpinBox*>(name); spin != nullptr) {
                    spin->setValue(value.toInt());
                    continue;
                }
                auto* list = d->findChild<QComboBox*>(name);
                QVERIFY(list && list->findData(value) >= 0);
                list->setCurrentIndex(list->findData(value));
            }
        });
        show(capture, nullptr);
    }

private Q_SLOTS:
    // One live session: devices, frame rate, frame headers and row order, the
    // preview picture, a snapshot as a BMP file, frame sizes; then the
    // driver's dialogs change the live picture or the recording at once,
    // files that cannot be made are refused, the recording holds what the
    // dialogs chose, and the driver keeps every choice for the next run. A
    // failed switch leaves nothing selected rather than the old device.
    void liveAndRecorded() {
        QStringList devices; // cameras first, without gaps, then the scene
        for (const CaptureControl monitored; devices.size() < CaptureControl::MaxDevices;)
            devices << monitored.DeviceName(int(devices.size()));
        const qsizetype scene = devices.indexOf("Sentorix test scene camera");
        QVERIFY(scene >= 0 && devices.indexOf("") == scene + 1);
        const QString snapshot = file("snap.bmp");
        SettingsStore store(file("Sentorix.conf"));
        CaptureControl capture(sceneCamera());
        capture.setDriverSettings(&store);
        capture.setCaptureAudio(true);
        QVERIFY(!capture.CaptureAudio()); // nothing to record sound from
        QVERIFY(!capture.SaveFrameAsDIB(snapshot) && !capture.setDevice(4));
        int frames = 0, faults = 0; // bad header, upside down, or time going back
        std::uint32_t lastTime = 0;
        QSize lastSize;
        std::vector<std::uint8_t> lastBytes;
        bool snap = false, saved = false;
        connect(&capture, &CaptureControl::FrameCallback, this, [&](const VideoHeader* h) {
            const std::size_t stride = DibFile::paddedStride(int(h->width));
            faults += h->lpData == nullptr || h->dwBytesUsed != stride * h->height ||
                      h->dwBufferLength < h->dwBytesUsed || h->dwTimeCaptured < lastTime ||
                      !isRed(h->lpData + stride * (h->height - 1) + 30) || isRed(h->lpData + 30);
            lastTime = h->dwTimeCaptured;
            lastSize = QSize(int(h->width), int(h->height));
            lastBytes.assign(h->lpData, h->lpData + h->dwBytesUsed);
            // The examination shares the frame instead of copying it.
            faults += !capture.sharedFrame(h) || capture.sharedFrame(h)->data() != h->lpData;
            ++frames;
            saved = saved || (snap && capture.SaveFrameAsDIB(snapshot));
        });
        const auto brightness = [&lastBytes] { // mean of the latest frame's bytes
            return std::accumulate(lastBytes.begin(), lastBytes.end(), 0.0) / lastBytes.size();
        };
        QSignalSpy streamed(&capture, &CaptureControl::StreamCallback);
        QSignalSpy pictures(&capture, &CaptureControl::pictureChanged);
        QSignalSpy status(&capture, &CaptureControl::StatusCallback);
        capture.setFrameRate(10);
        QVERIFY2(capture.setDevice(0), qPrintable(capture.lastError()));
        QVERIFY(capture.HasAudio() && capture.HasFormatDialog() && capture.HasSourceDialog() &&
                !capture.HasOverlay());
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, TestData::Bound);
        const int before = frames;
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(frames >= before + 20, TestData::Bound);
        const double rate = (frames - before) * 1000.0 / double(timer.elapsed());
        QVERIFY2(rate > 7 && rate < 13, qPrintable(QString::number(rate)));
        QCOMPARE(lastSize, QSize(640, 480));
        QCOMPARE(streamed.count() + pictures.count(), 0); // not capturing, no preview

        capture.setPreview(true);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 2, TestData::Bound);
        const QImage picture = capture.picture();
        QCOMPARE(picture.size(), QSize(640, 480));
        QVERIFY(qRed(picture.pixel(30, 0)) == 255 && qBlue(picture.pixel(30, 0)) < 10); // top down
        QVERIFY(qRed(picture.pixel(30, 479)) < 245);
        // Every pixel, the last of each row too, is the delivered frame's,
        // opaque; the frame's rows are 640 * 3 bytes with no padding.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint8_t* bgr = lastBytes.data() + (479 - y) * 1920 + x * 3;
                if (picture.pixel(x, y) != qRgb(bgr[2], bgr[1], bgr[0]))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        capture.setPreview(false);
        const int seen = pictures.count();

        snap = true; // the snapshot holds the frame just delivered
        QTRY_VERIFY_WITH_TIMEOUT(saved, TestData::Bound);
        const QByteArray bytes = TestData::readFile(snapshot);
        QCOMPARE(bytes.size(), 54 + int(lastBytes.size()));
        QVERIFY(std::memcmp(bytes.constData() + 54, lastBytes.data(), bytes.size() - 54) == 0);
        QVERIFY(!capture.SaveFrameAsDIB(file("no/such/dir.bmp")));
        QVERIFY(pictures.count() <= seen + 1); // at most one delivery already under way

        choose(CaptureDialogs::ShowFormatDialog, capture, {{"FrameSize", QSize(1280, 720)}});
        QTRY_COMPARE_WITH_TIMEOUT(lastSize, QSize(1280, 720), TestData::Bound);
        capture.setFrameSize(QSize(100, 100)); // clamped to a size the scene offers
        QCOMPARE(capture.frameSize(), QSize(320, 240));
        QTRY_COMPARE_WITH_TIMEOUT(lastSize, QSize(320, 240), TestData::Bound);
        QCOMPARE(faults, 0);
        const double neutral = brightness();
        ModalDialog::whenOpen([&](QDialog* d) {
            d->findChild<QSlider*>(QStringLiteral("Brightness"))->setValue(90);
            QTRY_VERIFY_WITH_TIMEOUT(brightness() > neutral + 30,
                                     TestData::Bound); // while still open
        });
        CaptureDialogs::ShowSourceDialog(capture, nullptr);
        QVERIFY2(brightness() > neutral + 30, qPrintable(QString::number(brightness())));
        // Cancel puts back what the dialog opened with.
        ModalDialog::whenOpen(
            [](QDialog* d) { d->findChild<QSlider*>(QStringLiteral("Brightness"))->setValue(10); },
            false);
        CaptureDialogs::ShowSourceDialog(capture, nullptr);
        QCOMPARE(capture.pictureControls().at(0).value, 90);

        choose(CaptureDialogs::ShowCompressionDialog, capture,
               {{"Codec", int(CaptureControl::VideoCodec::Uncompressed)}});
        choose(CaptureDialogs::ShowAudioFormatDialog, capture, {{"Rate", 44100}, {"Channels", 2}});

        capture.setCaptureAudio(true);
        for (const QString& bad :
             {QString(), file("no/such/dir/x.avi"), QStringLiteral("/proc/sentorix-cannot.avi")}) {
            capture.setCaptureFile(bad);
            QVERIFY(!capture.StartCapture() && !capture.IsCapturing());
            QVERIFY(!capture.lastError().isEmpty());
        }
        const QString path = file("dialogs.avi");
        capture.setCaptureFile(path);
        // While the UI thread is busy the frames must not pile up: once it is
        // free again it sees the newest frame, then the normal pace. Busy
        // here means until the recording has grown by ten frames it missed.
        const auto fileSize = [&path] { return QFileInfo(path).size(); };
        const qint64 frameBytes = 320 * 240 * 3;
        qint64 stalledUntil = 0, grown = 0, seenAtStall = 0;
        connect(&capture, &CaptureControl::StreamCallback, this, [&] {
            if (streamed.count() != 3)
                return;
            stalledUntil = fileSize() + 10 * frameBytes;
            // Polls the file, bounded; the event loop must not run here.
            for (QDeadlineTimer bound(10000); fileSize() < stalledUntil && !bound.hasExpired();)
                QThread::msleep(2);
            grown = fileSize();
            seenAtStall = streamed.count();
        });
        timer.start();
        QVERIFY2(capture.StartCapture(), qPrintable(capture.lastError()));
        capture.setFrameRate(11); // format changes are refused while recording
        capture.setFrameSize(QSize(1280, 720));
        QCOMPARE(capture.FrameRate() * 10000 + capture.frameSize().width(), 10 * 10000 + 320);
        QTRY_VERIFY_WITH_TIMEOUT(grown > 0 && fileSize() >= grown + 2 * frameBytes,
                                 TestData::Bound);
        const qint64 afterStall = streamed.count() - seenAtStall; // until two more frames
        QVERIFY2(grown >= stalledUntil, "the recording did not go on while the handler was busy");
        QVERIFY2(afterStall >= 1 && afterStall <= 5, qPrintable(QString::number(afterStall)));
        QTRY_VERIFY_WITH_TIMEOUT(streamed.count() >= 25, TestData::Bound);
        const int framesDuring = frames;
        capture.StopCapture();
        const double seconds = timer.elapsed() / 1000.0;
        QVERIFY(!capture.IsCapturing());
        QTRY_VERIFY_WITH_TIMEOUT(frames > framesDuring, TestData::Bound); // live again after stop
        QCOMPARE(status.count(), 0);

        const QList<AviProbe::Stream> streams = AviProbe::probe(path);
        QCOMPARE(streams.size(), 2);
        const AviProbe::Stream &video = streams[0], &audio = streams[1];
        QCOMPARE(QVariantList({video.codec, video.width, video.height, audio.codec,
                               audio.sampleRate, audio.channels}),
                 QVariantList({"rawvideo", 320, 240, "pcm_s16le", 44100, 2}));
        // Within one frame per second of the recorded time (plus the frames
        // in flight at start and stop).
        QVERIFY(std::abs(video.frames - seconds * 10) <= seconds + 2);
        QVERIFY(std::abs(video.duration * 10 - video.frames) <= 1.0);
        QVERIFY(std::abs(audio.duration - video.duration) < 1.0);
        QCOMPARE(capture.capturedFrames(), video.frames);
        // Upright as the camera sees it: the scene's red band (paled by the
        // brightness set above) is at the top.
        const QImage first = AviProbe::firstFrame(path);
        const auto red = [&first](int y) {
            const QRgb p = first.pixel(160, y);
            return qRed(p) - qGreen(p) > 30 && qRed(p) - qBlue(p) > 30;
        };
        QVERIFY2(!first.isNull() && red(0) && !red(239),
                 qPrintable(QString::number(first.pixel(160, 0), 16) + u' ' +
                            QString::number(first.pixel(160, 239), 16)));
        choose(CaptureDialogs::ShowCompressionDialog, capture,
               {{"Codec", int(CaptureControl::VideoCodec::Mjpeg)}, {"PreRecordSeconds", 3}});
        QVERIFY(!capture.setDevice(1) && !capture.lastError().isEmpty());
        QVERIFY(capture.Device() == -1 && !capture.CaptureAudio() && !capture.StartCapture());

        // The intruder crosses the picture in twenty seconds.
        CaptureControl next(sceneCamera({0.0, 20.0}));
        next.setDriverSettings(&store);
        QSignalSpy live(&next, &CaptureControl::FrameCallback);
        next.setFrameRate(10);
        QVERIFY(next.setDevice(0));
        QCOMPARE(QVariantList({next.pictureControls().at(0).value, next.frameSize(),
                               int(next.videoCodec()), next.audioRate(), next.audioChannels(),
                               next.preRecordSeconds()}),
                 QVariantList(
                     {90, QSize(320, 240), int(CaptureControl::VideoCodec::Mjpeg), 44100, 2, 3}));
        // Armed, a recording begins with the frames of the three seconds before
        // its start, at a steady rate; their JPEG frames are below a quarter
        // of a raw one.
        next.setCaptureAudio(true);
        next.setPreRecordArmed(true);
        for (const QString& pre : {file("pre1.avi"), file("pre2.avi")}) { // each recording
            live.clear();
            QTRY_VERIFY_WITH_TIMEOUT(live.count() >= 50, TestData::Bound);
            QVERIFY(next.preRecordBytes() > 0 && next.preRecordBytes() < 30 * 320 * 240 * 3 / 4);
            next.setCaptureFile(pre);
            timer.start();
            QVERIFY2(next.StartCapture(), qPrintable(next.lastError()));
            QSignalSpy preStreamed(&next, &CaptureControl::StreamCallback);
            QTRY_VERIFY_WITH_TIMEOUT(preStreamed.count() >= 20, TestData::Bound);
            next.StopCapture();
            const double after = timer.elapsed() / 1000.0;
            const QList<AviProbe::Stream> kept = AviProbe::probe(pre);
            QVERIFY(kept.size() == 2 && kept[0].codec == "mjpeg");
            const int extra = kept[0].frames - int(std::lround(after * 10));
            QVERIFY2(std::abs(extra - 30) <= after + 2, qPrintable(QString::number(extra)));
            QVERIFY(std::abs(kept[0].duration * 10 - kept[0].frames) <= 1.0);
            // Oldest first, none twice: the intruder walks on from frame to
            // frame, so neighbours differ, and less than the first and the last
            // kept one do.
            const QByteArray gray = AviProbe::grayFrames(pre, 32, 8);
            QCOMPARE(gray.size(), kept[0].frames * 256);
            const auto apart = [&gray](int a, int b) {
                int sum = 0;
                for (int k = 0; k < 256; ++k)
                    sum += std::abs(int(quint8(gray[a * 256 + k])) - quint8(gray[b * 256 + k]));
                return sum;
            };
            QStringList steps;
            for (int i = 1; i < kept[0].frames; ++i)
                if (apart(i - 1, i) == 0 || apart(i - 1, i) * 2 > apart(0, 29))
                    steps << QStringLiteral("%1:%2").arg(i).arg(apart(i - 1, i));
            QVERIFY2(steps.isEmpty(),
                     qPrintable(QString::number(apart(0, 29)) + u' ' + steps.join(u' ')));
            // The sound lines up with the pictures, kept ones included.
            QVERIFY2(std::abs(kept[1].duration - kept[0].duration) <= 0.1,
                     qPrintable(QString::number(kept[1].duration - kept[0].duration)));
        }

        // Recording after recording, and a camera lost and back, keep no
        // descriptor (each pipeline's bus holds two until it is freed) and
        // no thread.
        TestScene::Unplug unplug;
        unplug.afterFrames = 30;
        unplug.backAfterMs = 500;
        CaptureControl unplugged(sceneCamera({}, unplug));
        QSignalSpy lostAndBack(&unplugged, &CaptureControl::StatusCallback);
        QSignalSpy unpluggedFrames(&unplugged, &CaptureControl::FrameCallback);
        QVERIFY(unplugged.setDevice(0));
        QTRY_VERIFY_WITH_TIMEOUT(!unpluggedFrames.isEmpty(), TestData::Bound);
        const TestData::Holdings held = TestData::Holdings::of();
        QVERIFY(lostAndBack.isEmpty());
        for (int i = 0; i < 10; ++i) {
            next.setCaptureFile(file("again.avi"));
            QSignalSpy again(&next, &CaptureControl::StreamCallback);
            QVERIFY2(next.StartCapture(), qPrintable(next.lastError()));
            QTRY_VERIFY_WITH_TIMEOUT(again.count() >= 2, TestData::Bound);
            next.StopCapture();
        }
        QTRY_VERIFY_WITH_TIMEOUT(lostAndBack.size() == 2, TestData::Bound);
        QCOMPARE(lostAndBack.last().at(0).toInt(), int(CaptureControl::StatusDeviceBack));
        unpluggedFrames.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!unpluggedFrames.isEmpty(), TestData::Bound);
        QTRY_VERIFY2_WITH_TIMEOUT(TestData::Holdings::of().grownSince(held).isEmpty(),
                                  qPrintable(TestData::Holdings::of().grownSince(held)),
                                  TestData::Bound);
    }

    // The dialog shows a stored source without its password, removes it, adds,
    // tries and stores one of each kind (servers on 127.0.0.1); it is listed
    // before the scene and delivers frames at its own size, known at once, or
    // the chosen one. Footage of every common codec plays; a missing decoder
    // is named with its package, a helper that crashes or is killed takes
    // down the source, not us, and comes back; hostile streams are refused
    // without costing us memory.
    void sources_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("own");
        QTest::addColumn<QString>("footage"); // a clip's file name and ffmpeg's codec options
        QTest::addColumn<QString>("check");   // what else the row checks
        QTest::addColumn<QString>("why");     // parts of the reason given, split by '|'
        const auto row = [](const char* name, const char* kind, QSize own, const char* footage = "",
                            const char* check = "", const char* why = "") {
            QTest::newRow(name) << QString(kind) << own << QString(footage) << QString(check)
                                << QString(why);
        };
        const char* h264 = "x.mp4 -c:v libx264 -preset ultrafast";
        const char* h265 = "x.mkv -c:v libx265 -preset ultrafast -x265-params log-level=0";
        row("rtsp", "rtsp", QSize(352, 288));
        row("rtsp H.264", "rtsp", QSize(368, 272), "h264.mp4 -g 10 -c:v libx264 -preset ultrafast");
        row("rtsp H.265", "rtsp", QSize(384, 288),
            "h265.mp4 -g 10 -c:v libx265 -preset ultrafast -x265-params log-level=0");
        row("http Motion JPEG", "http", QSize(400, 300));
        row("http picture over 8192", "http", QSize(10000, 10000), "", "refused", "8192");
        row("http part over 16 MB", "http", QSize(), "--endless", "refused", "16 MB");
        row("recording in a loop", "file", QSize(320, 240));
        row("H.264", "file", QSize(336, 240), h264, "timeline");
        row("H.265", "file", QSize(352, 256), h265);
        row("DivX", "file", QSize(368, 256), "x.avi -c:v mpeg4 -vtag DIVX");
        row("Xvid", "file", QSize(384, 256), "x.avi -c:v mpeg4 -vtag xvid");
        row("DivX 3", "file", QSize(400, 272), "x.avi -c:v msmpeg4 -vtag DIV3");
        row("Cinepak", "file", QSize(208, 160),
            "x.avi -c:v cinepak -max_extra_cb_iterations 0 -max_strips 1 -r 10 -pix_fmt rgb24");
        row("Motion JPEG", "file", QSize(416, 304), "x.avi -c:v mjpeg -pix_fmt yuvj420p");
        row("VP8", "file", QSize(432, 320), "x.webm -c:v libvpx -deadline realtime -cpu-used 8");
        row("VP9", "file", QSize(448, 336),
            "x.webm -c:v libvpx-vp9 -deadline realtime -cpu-used 8");
        row("Theora", "file", QSize(464, 352), "x.ogv -c:v libtheora -q:v 8");
        row("missing decoder", "file", QSize(320, 240), h265, "missing",
            "missing a plug-in|H.265|gstreamer1.0-libav");
        row("decoder crash", "file", QSize(320, 240),
            "x.h265 -c:v libx265 -preset ultrafast -x265-params log-level=0", "crash", "crashed");
        row("helper killed", "file", QSize(336, 256), h264, "kill", "killed|signal 9");
    }
    void sources() {
        QFETCH(QString, kind);
        QFETCH(QSize, own);
        QFETCH(QString, footage);
        QFETCH(QString, check);
        QFETCH(QString, why);
        const auto says = [&why](const QString& text) {
            const QStringList parts = why.split(u'|');
            return std::all_of(parts.begin(), parts.end(),
                               [&text](const QString& part) { return text.contains(part); });
        };
        QTemporaryDir dir;
        QProcess server;
        // The servers end when their input closes; they say their port first.
        const auto end = qScopeGuard([&] { server.closeWriteChannel(), server.waitForFinished(); });
        QString url, port = QStringLiteral("0");
        const auto start = [&](const QString& program, const QStringList& arguments) {
            server.start(program, arguments);
            return server.waitForReadyRead(10000) &&
                   !(port = server.readLine().trimmed()).isEmpty();
        };
        const QString clip = dir.filePath(footage.section(u' ', 0, 0));
        if (kind != QLatin1String("http") && !footage.isEmpty()) { // served: long enough to last
            const bool served = kind == QLatin1String("rtsp");
            const QString made = Footage::make(clip, own, footage.section(u' ', 1), served ? 20 : 3,
                                               served ? 10 : 25);
            QVERIFY2(made.isEmpty(), qPrintable(made));
        }
        if (kind == QLatin1String("rtsp") && footage.isEmpty()) {
            QVERIFY(start(SENTORIX_RTSP_SERVER, {port, "352x288", "viewer:s3cret"}));
            url = QStringLiteral("rtsp://viewer:s3cret@127.0.0.1:%1/scene").arg(port);
        } else if (kind == QLatin1String("rtsp")) { // the clip's H.264 or H.265 as it is
            QVERIFY(
                start(SENTORIX_RTSP_SERVER,
                      {port, QStringLiteral("filesrc location=%1 ! qtdemux ! %2parse ! rtp%2pay "
                                            "name=pay0 pt=96 config-interval=-1")
                                 .arg(clip, QFileInfo(clip).baseName())}));
            url = QStringLiteral("rtsp://127.0.0.1:%1/scene").arg(port);
        } else if (kind == QLatin1String("http")) { // even the huge picture is made outside us
            const QString red = dir.filePath(QStringLiteral("red.jpg"));
            QVERIFY(
                !footage.isEmpty() ||
                QProcess::execute(
                    "ffmpeg",
                    {"-v", "error", "-f", "lavfi", "-i",
                     QStringLiteral("color=c=red:size=%1x%2").arg(own.width()).arg(own.height()),
                     "-frames:v", "1", red}) == 0);
            QVERIFY(start("/usr/bin/python3",
                          {SENTORIX_MJPEG_SERVER_SCRIPT, footage.isEmpty() ? red : footage}));
            url = QStringLiteral("http://127.0.0.1:%1/video").arg(port);
        } else if (footage.isEmpty()) { // a second of the scene, recorded by the control itself
            CaptureControl recorder(sceneCamera());
            recorder.setFrameRate(10);
            recorder.setFrameSize(own);
            recorder.setCaptureFile(dir.filePath(QStringLiteral("door.avi")));
            QVERIFY(recorder.setDevice(0) && recorder.StartCapture());
            QSignalSpy written(&recorder, &CaptureControl::StreamCallback);
            QTRY_VERIFY_WITH_TIMEOUT(written.count() >= 10, TestData::Bound);
            recorder.StopCapture();
            url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("door.avi"))).toString();
        } else {
            url = QUrl::fromLocalFile(clip).toString();
        }
        // Our memory before anything opens the source.
        const qint64 before = memoryKb("VmRSS:");
        QVERIFY(TestData::writeFile(QStringLiteral("/proc/self/clear_refs"), "5")); // peak reset
        // The source's helper inherits our environment: here without either
        // H.265 decoder; below with only the one that crashes on 4:4:4
        // footage, and without the sanitizer's handler taking the crash.
        // That footage follows a clean start, so the crash comes while the
        // source runs; the clean part alone is what the next try finds.
        const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        const auto restore = qScopeGuard([&sanitizer] {
            qunsetenv("GST_PLUGIN_FEATURE_RANK");
            if (!sanitizer.isNull())
                qputenv("ASAN_OPTIONS", sanitizer);
        });
        if (check == QLatin1String("missing"))
            qputenv("GST_PLUGIN_FEATURE_RANK", "avdec_h265:NONE,libde265dec:NONE");
        const bool refused = check == QLatin1String("missing") || check == QLatin1String("refused");
        SettingsStore store(dir.filePath(QStringLiteral("Sentorix.conf")));
        QVERIFY(store.write("SOURCES", "Source1", "rtsp://a:b@h/x") &&
                store.write("SOURCES", "Source2", "http://h/y"));
        CaptureControl control(sceneCamera());
        control.setDriverSettings(&store);
        const QUrl typed(url);
        ModalDialog::whenOpen([&](QDialog* d) {
            const auto edits = d->findChildren<QLineEdit*>();
            const auto click = [d](const QString& text) {
                for (QPushButton* button : d->findChildren<QPushButton*>())
                    if (button->text() == text)
                        button->click();
            };
            QCOMPARE(d->findChild<QListWidget*>()->item(0)->text() + edits[0]->text() +
                         edits[1]->text() + edits[2]->text() + edits[3]->text(),
                     "rtsp://h/x - rtsp://h/xrtsp://h/xrtsp://h/xab");
            click("&Remove");
            QCOMPARE(edits[1]->text(), "http://h/y"); // the next one shown
            click("&Remove");
            click("&Add");
            QTest::keyClicks(edits[1], typed.adjusted(QUrl::RemoveUserInfo).toString());
            QTest::keyClicks(edits[2], typed.userName());
            QTest::keyClicks(edits[3], typed.password());
            click("&Test");
            const QLabel* told = d->findChild<QLabel*>("Outcome");
            QTRY_VERIFY_WITH_TIMEOUT(!told->text().startsWith("Waiting"), TestData::Bound);
            const QString outcome = told->text();
            QVERIFY2(refused ? outcome.startsWith("No picture: ") && says(outcome)
                             : outcome == QString::asprintf("Pictures of %d x %d arrive.",
                                                            own.width(), own.height()),
                     qPrintable(outcome));
            click("&Add"); // left without an address: not kept
        });
        SourcesDialog::ShowSourcesDialog(control, nullptr);
        QCOMPARE(store.read("SOURCES", "Source1", "") + '|' + store.read("SOURCES", "Name1", "") +
                     '|' + store.read("SOURCES", "Source2", "-"),
                 url + "|Camera 1|");
        control.setDriverSettings(&store);
        QCOMPARE(control.DeviceName(0) + control.DeviceName(1) + ' ' + control.DeviceVersion(0),
                 "Camera 1Sentorix test scene camera " + QString(url).remove("viewer:s3cret@"));
        int frames = 0;
        QSize size;
        bool red = false; // every server shows the scene's red band (or a red picture)
        connect(&control, &CaptureControl::FrameCallback, this, [&](const VideoHeader* h) {
            ++frames, size = QSize(int(h->width), int(h->height));
            const std::uint8_t* px =
                h->lpData + DibFile::paddedStride(size.width()) * (h->height - 4) + 30;
            red = px[2] > 200 && px[1] < 40 && px[0] < 40; // nearly, after YUV and JPEG
        });
        QSignalSpy status(&control, &CaptureControl::StatusCallback);
        control.setFrameRate(10);
        const QString crashing = dir.filePath(QStringLiteral("full.h265"));
        const auto remux = [&](const QString& from) {
            QProcess ffmpeg;
            ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-fflags", "+genpts", "-framerate", "25",
                                    "-i", from, "-c", "copy", dir.filePath("x.mp4")});
            return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
        };
        if (check == QLatin1String("crash")) {
            QVERIFY(Footage::make(crashing, own, footage.section(u' ', 1) + " -pix_fmt yuv444p")
                        .isEmpty() &&
                    TestData::writeFile(crashing,
                                        TestData::readFile(clip) + TestData::readFile(crashing)) &&
                    remux(crashing));
            control.storeSources(QList<SourceList::Source>{
                {"Camera 1", QUrl::fromLocalFile(dir.filePath("x.mp4")).toString()}});
            control.setDriverSettings(&store);
            qputenv("GST_PLUGIN_FEATURE_RANK", "avdec_h265:NONE");
            if (!sanitizer.isNull())
                qputenv("ASAN_OPTIONS", sanitizer + ":handle_segv=0");
        }
        const bool opened = control.setDevice(0);
        const QSize known = control.frameSize(); // before any frame
        if (refused) { // at once, or the source is lost; no frame, and none of our memory
            if (opened)
                QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), TestData::Bound);
            const QString reason = opened ? status.at(0).at(1).toString() : control.lastError();
            QVERIFY2(says(reason) && frames == 0 && (!opened || check == QLatin1String("refused")),
                     qPrintable(reason));
            const qint64 peak = memoryKb("VmHWM:");
            qInfo("memory: %lld kB before the source, at most %lld kB since", before, peak);
            QVERIFY(before > 0 && peak > 0 && peak - before < 20 * 1024);
            return;
        }
        QVERIFY2(opened, qPrintable(control.lastError()));
        if (check == QLatin1String("kill")) {
            QTRY_VERIFY_WITH_TIMEOUT(frames > 0, TestData::Bound);
            const pid_t helper = sourceHelper();
            QVERIFY(helper > 0 && ::kill(helper, SIGKILL) == 0);
        }
        if (check == QLatin1String("crash") || check == QLatin1String("kill")) {
            // We live on; the next try, 3 s later, has the decoder that
            // works and brings the frames back.
            QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), TestData::Bound);
            const QString lost = status.at(0).at(1).toString();
            QVERIFY2(status.at(0).at(0) == CaptureControl::StatusDeviceLost && says(lost),
                     qPrintable(lost));
            qunsetenv("GST_PLUGIN_FEATURE_RANK");
            QVERIFY(check != QLatin1String("crash") || remux(clip));
            QElapsedTimer back;
            back.start();
            frames = 0;
            QTRY_VERIFY_WITH_TIMEOUT(frames > 0, TestData::Bound);
            qInfo("frames again %.1f s after: %s", back.elapsed() / 1000.0, qPrintable(lost));
            QTRY_COMPARE_WITH_TIMEOUT(status.count(), 2, TestData::Bound);
            QVERIFY(back.elapsed() > 2500 &&
                    status.at(1).at(0) == CaptureControl::StatusDeviceBack);
            status.clear();
        }
        // Thirty frames at ten a second outlast the one-second recording.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 30, TestData::Bound);
        QCOMPARE(QVariantList({size, red, known}), QVariantList({own, true, own}));
        control.setFrameSize(QSize(640, 480));
        QTRY_COMPARE_WITH_TIMEOUT(size, QSize(640, 480), TestData::Bound);
        QCOMPARE(status.count(), 0);
        if (check == QLatin1String("timeline")) {
            // Played on its own timeline: recorded at five a second, the busy
            // footage hardly repeats a frame.
            const QString again = dir.filePath(QStringLiteral("again.avi"));
            control.setFrameRate(5);
            control.setCaptureFile(again);
            QVERIFY(control.setDevice(0) && control.StartCapture());
            QSignalSpy recorded(&control, &CaptureControl::StreamCallback);
            QTRY_VERIFY_WITH_TIMEOUT(recorded.count() >= 15, TestData::Bound);
            control.StopCapture();
            const QByteArray gray = AviProbe::grayFrames(again, 80, 60);
            const qsizetype n = gray.size() / 4800;
            int distinct = 0;
            for (qsizetype i = 1; i < n; ++i)
                distinct += gray.mid(i * 4800, 4800) != gray.mid((i - 1) * 4800, 4800);
            const double share = n > 1 ? distinct / double(n - 1) : 0.0;
            qInfo("%d of %lld consecutive recorded frames differ: %.2f", distinct, n - 1, share);
            QVERIFY(n >= 10 && share >= 0.9);
        }
        if (kind != QLatin1String("rtsp") || !footage.isEmpty())
            return;

        server.kill();
        server.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, TestData::Bound);
        const QString told = status.at(0).at(1).toString() + SourceList::probe(url, &size) +
                             SourceList::scrubbed(url + " s3cret", url);
        QVERIFY2(!told.contains(QStringLiteral("s3cret")), qPrintable(told));
        // A listener on the port sees tries 6 s apart, not 3: the back-off
        // grows, and an attempt the source refuses ends without a wait.
        QTcpServer door;
        QList<qint64> tries;
        QElapsedTimer back;
        back.start();
        QVERIFY(door.listen(QHostAddress::LocalHost, port.toUShort()));
        connect(&door, &QTcpServer::newConnection, this,
                [&] { delete door.nextPendingConnection(), tries << back.elapsed(); });
        QTRY_VERIFY_WITH_TIMEOUT(tries.size() >= 2, TestData::Bound);
        QVERIFY2(tries[1] - tries[0] > 5500 && tries[1] - tries[0] < 14000,
                 qPrintable(QString::number(tries[1] - tries[0])));
        door.close();
        QVERIFY(start(SENTORIX_RTSP_SERVER, {port, "352x288", "viewer:s3cret"}));
        back.start();
        frames = 0;
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, TestData::Bound);
        qInfo("frames again %.1f s after the RTSP server's return", back.elapsed() / 1000.0);
        QCOMPARE(QVariantList({status.count(), status.at(0).at(0), status.at(1).at(0), size}),
                 QVariantList({2, int(CaptureControl::StatusDeviceLost),
                               int(CaptureControl::StatusDeviceBack), QSize(640, 480)}));
    }

    void sceneScheduleParsing() {
        QStringList parsed; // garbage gives the default 20:5, or no unplugging
        for (const char* text : {"2:1.5", "0:3", "", "20", "a:b", "3:0", "-1:2", "2:1x"})
            parsed << QString::number(TestScene::parseSchedule(text).calmSeconds) + u':' +
                          QString::number(TestScene::parseSchedule(text).activeSeconds);
        parsed << QString::number(TestScene::parseUnplug("-1:2").afterMs);
        QCOMPARE(parsed.join(u' '), "2:1.5 0:3 20:5 20:5 20:5 20:5 20:5 20:5 -1");
    }

    // The compressed-size measure motion is detected by matches compress2
    // on random, constant and scene data, some larger than its scratch
    // buffer, twice (the reused stream keeps no state). Then one whole
    // default cycle of the scene at 5 fps by it: 20 s calm, then a 5 s visit.
    void sceneByCompressedSize() {
        TestScene scene(640, 480, 5.0), twin(640, 480, 5.0);
        QVERIFY(scene.figureCoverage() > 0.17 && scene.figureCoverage() < 0.27);
        std::mt19937 rng(42);
        std::vector<std::vector<std::uint8_t>> inputs{
            std::vector<std::uint8_t>(300000), std::vector<std::uint8_t>(100000, 7),
            std::vector<std::uint8_t>(scene.frameBytes())};
        std::generate(inputs[0].begin(), inputs[0].end(), [&rng] { return std::uint8_t(rng()); });
        scene.render(103, inputs[2].data());
        ZLib zlib;
        for (const auto& input : inputs) {
            uLongf length = compressBound(uLong(input.size()));
            std::vector<Bytef> out(length);
            QCOMPARE(compress2(out.data(), &length, input.data(), uLong(input.size()), 9), Z_OK);
            for (int twice = 0; twice < 2; ++twice)
                QCOMPARE(zlib.compressedLength(input.data(), input.size()), std::size_t(length));
        }
        std::vector<std::uint8_t> frame(scene.frameBytes()), again(scene.frameBytes());
        scene.render(0, frame.data());
        const std::size_t base = zlib.compressedLength(frame.data(), frame.size());
        double worstCalm = 0.0;
        int visible = 0, loud = 0;
        for (int i = 0; i < 125; ++i) {
            scene.render(i, frame.data());
            if (i == 17 || i == 18) { // the same on every run, yet the sensor noise moves
                twin.render(17, again.data());
                QCOMPARE(frame == again, i == 17);
            }
            const double dev =
                std::abs(double(zlib.compressedLength(frame.data(), frame.size())) - double(base)) /
                double(base) * 100.0;
            if (i < 100) {
                QVERIFY(!scene.intruderVisible(i));
                worstCalm = std::max(worstCalm, dev);
            } else if (scene.intruderVisible(i)) {
                ++visible;
                loud += dev > 8.0 ? 1 : 0;
            }
        }
        QVERIFY2(worstCalm < 1.2 * 0.8, qPrintable(QString::number(worstCalm)));
        QVERIFY(visible >= 23 && loud >= visible * 8 / 10); // he walks in from outside
        QVERIFY(!scene.intruderVisible(125) && scene.intruderVisible(125 + 112)); // it repeats
    }
};

QTEST_MAIN(tst_CaptureControl)
#include "tst_capturecontrol.moc"
