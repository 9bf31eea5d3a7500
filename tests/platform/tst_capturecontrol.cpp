#include "CaptureControl.h"
#include "DibFile.h"
#include "SceneCamera.h"
#include "SettingsStore.h"
#include "TestData.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cstring>
#include <vector>

// The live side of the capture control against real GStreamer, with the
// test scene camera (the monitor is skipped so every machine looks alike).
class tst_CaptureControl final : public QObject {
    Q_OBJECT

    // What every delivered frame was checked for.
    struct FrameLog {
        int frames = 0;
        int faults = 0; // bad header, upside down, or time going back
        std::uint32_t lastTime = 0;
        QSize lastSize;
        std::vector<std::uint8_t> lastBytes;

        // The scene paints a pure red band at the top of the picture; in the
        // bottom-up frame that is the last rows in memory.
        static bool isRed(const std::uint8_t* px) {
            return px[0] < 10 && px[1] < 10 && px[2] > 245;
        }
        void record(const VideoHeader* h) {
            ++frames;
            const std::size_t stride = DibFile::paddedStride(int(h->width));
            faults += h->lpData == nullptr || h->dwBytesUsed != stride * h->height ||
                      h->dwBufferLength < h->dwBytesUsed || h->dwTimeCaptured < lastTime ||
                      !isRed(h->lpData + stride * (h->height - 1) + 30) || isRed(h->lpData + 30);
            lastTime = h->dwTimeCaptured;
            lastSize = QSize(int(h->width), int(h->height));
            lastBytes.assign(h->lpData, h->lpData + h->dwBytesUsed);
        }
    };

private Q_SLOTS:
    void devicesAndFailedOpens() {
        {
            const CaptureControl monitored; // cameras first, without gaps, then the scene
            int scene = 0;
            while (scene < CaptureControl::MaxDevices &&
                   monitored.DeviceName(scene) != QStringLiteral("Sentorix test scene camera"))
                QVERIFY(!monitored.DeviceName(scene++).isEmpty());
            QVERIFY(monitored.DeviceName(scene + 1).isEmpty());
        }
        CaptureControl control(sceneCamera());
        control.setCaptureAudio(true);
        QVERIFY(!control.CaptureAudio()); // nothing to record sound from
        QVERIFY(!control.setDevice(4) && !control.lastError().isEmpty());
        QVERIFY2(control.setDevice(0), qPrintable(control.lastError()));
        QVERIFY(control.HasAudio() && control.HasFormatDialog() && control.HasSourceDialog() &&
                !control.HasOverlay());
        control.setCaptureAudio(true);
        QVERIFY(control.CaptureAudio());
        // A failed switch leaves nothing selected, not the old device.
        QVERIFY(!control.setDevice(1));
        QVERIFY(control.Device() == -1 && !control.CaptureAudio());
    }

    // One live session: frame rate, frame headers and row order, the
    // preview picture, a snapshot as a BMP file, and frame size changes.
    void liveFrames() {
        QTemporaryDir dir;
        const QString snapshot = dir.filePath(QStringLiteral("snap.bmp"));
        CaptureControl control(sceneCamera());
        QVERIFY(!control.SaveFrameAsDIB(snapshot)); // no frame yet
        FrameLog log;
        bool snap = false, saved = false;
        connect(&control, &CaptureControl::FrameCallback, this, [&](const VideoHeader* h) {
            log.record(h);
            saved = saved || (snap && control.SaveFrameAsDIB(snapshot));
        });
        QSignalSpy streamed(&control, &CaptureControl::StreamCallback);
        QSignalSpy pictures(&control, &CaptureControl::pictureChanged);
        control.setFrameRate(10);
        QVERIFY2(control.setDevice(0), qPrintable(control.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(log.frames > 0, 5000);

        const int before = log.frames;
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.frames >= before + 20, 5000);
        const double rate = (log.frames - before) * 1000.0 / double(timer.elapsed());
        QVERIFY2(rate > 7 && rate < 13, qPrintable(QString::number(rate)));
        QCOMPARE(log.lastSize, QSize(640, 480));
        QCOMPARE(streamed.count() + pictures.count(), 0); // not capturing, no preview

        control.setPreview(true);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 2, 5000);
        const auto picture = pictures.last().at(0).value<QImage>();
        QCOMPARE(picture.size(), QSize(640, 480));
        QVERIFY(qRed(picture.pixel(30, 0)) == 255 && qBlue(picture.pixel(30, 0)) < 10); // top down
        QVERIFY(qRed(picture.pixel(30, 479)) < 245);
        control.setPreview(false);
        const int seen = pictures.count();

        // The snapshot holds the frame just delivered, as a BMP file.
        snap = true;
        QTRY_VERIFY_WITH_TIMEOUT(saved, 5000);
        const QByteArray bytes = TestData::readFile(snapshot);
        QCOMPARE(bytes.size(), 54 + int(log.lastBytes.size()));
        QVERIFY(std::memcmp(bytes.constData() + 54, log.lastBytes.data(), bytes.size() - 54) == 0);
        QVERIFY(!control.SaveFrameAsDIB(dir.filePath(QStringLiteral("no/such/dir.bmp"))));
        QVERIFY(pictures.count() <= seen + 1); // at most one delivery already under way

        control.setFrameSize(QSize(1280, 720));
        QTRY_COMPARE_WITH_TIMEOUT(log.lastSize, QSize(1280, 720), 5000);
        // Sizes the scene does not offer are clamped to one it does.
        control.setFrameSize(QSize(100, 100));
        QCOMPARE(control.frameSize(), QSize(320, 240));
        QTRY_COMPARE_WITH_TIMEOUT(log.lastSize, QSize(320, 240), 5000);
        QCOMPARE(log.faults, 0);
    }

    // A stored source of each kind is listed before the scene and delivers
    // frames at its own size, or the chosen one; the RTSP server also goes
    // away and comes back on its port. Servers run on 127.0.0.1 only.
    void sources_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("own");
        QTest::newRow("rtsp") << "rtsp" << QSize(352, 288);
        QTest::newRow("http Motion JPEG") << "http" << QSize(400, 300);
        QTest::newRow("recording in a loop") << "file" << QSize(320, 240);
    }
    void sources() {
        QFETCH(QString, kind);
        QFETCH(QSize, own);
        QTemporaryDir dir;
        QProcess server;
        const auto end = qScopeGuard([&server] {
            server.closeWriteChannel(); // the servers end when their input closes
            server.waitForFinished(5000);
        });
        QString url, port;
        const auto startRtsp = [&] {
            server.start(QStringLiteral(SENTORIX_RTSP_SERVER), {port});
            return server.waitForReadyRead(10000);
        };
        if (kind == QLatin1String("rtsp")) {
            QTcpServer free;
            QVERIFY(free.listen(QHostAddress::LocalHost));
            port = QString::number(free.serverPort());
            free.close();
            QVERIFY(startRtsp());
            url = QStringLiteral("rtsp://viewer:s3cret@127.0.0.1:%1/scene").arg(port);
        } else if (kind == QLatin1String("http")) {
            QStringList frames{QStringLiteral(SENTORIX_MJPEG_SERVER_SCRIPT)};
            for (const QColor c : {Qt::red, Qt::blue}) {
                QImage picture(own, QImage::Format_RGB32);
                picture.fill(c);
                frames << dir.filePath(QString::number(frames.size()) + QStringLiteral(".jpg"));
                QVERIFY(picture.save(frames.last()));
            }
            server.start(QStringLiteral("/usr/bin/python3"), frames);
            QVERIFY(server.waitForReadyRead(10000));
            url = QStringLiteral("http://127.0.0.1:%1/video").arg(server.readLine().trimmed());
        } else { // a second of the scene, recorded by the control itself
            const QString file = dir.filePath(QStringLiteral("door.avi"));
            CaptureControl recorder(sceneCamera());
            recorder.setFrameRate(10);
            recorder.setFrameSize(own);
            recorder.setCaptureFile(file);
            QVERIFY(recorder.setDevice(0) && recorder.StartCapture());
            QSignalSpy written(&recorder, &CaptureControl::StreamCallback);
            QTRY_VERIFY_WITH_TIMEOUT(written.count() >= 10, 5000);
            recorder.StopCapture();
            url = QUrl::fromLocalFile(file).toString();
        }
        QSize probed;
        QCOMPARE(SourceList::probe(url, &probed), QString());
        QCOMPARE(probed, own);

        SettingsStore store(dir.filePath(QStringLiteral("Sentorix.conf")));
        QVERIFY(SourceList::write(store, {{QStringLiteral("Door"), url}}));
        CaptureControl control(sceneCamera());
        control.setDriverSettings(&store);
        QCOMPARE(control.DeviceName(0) + control.DeviceName(1),
                 QStringLiteral("DoorSentorix test scene camera"));
        QCOMPARE(control.DeviceVersion(0), QString(url).remove(QStringLiteral("viewer:s3cret@")));
        int frames = 0;
        QSize size;
        connect(&control, &CaptureControl::FrameCallback, this, [&](const VideoHeader* h) {
            ++frames;
            size = QSize(int(h->width), int(h->height));
        });
        QSignalSpy status(&control, &CaptureControl::StatusCallback);
        control.setFrameRate(10);
        QVERIFY2(control.setDevice(0), qPrintable(control.lastError()));
        // Thirty frames at ten a second outlast the one-second recording.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 30, 15000);
        QCOMPARE(size, own);
        control.setFrameSize(QSize(640, 480));
        QTRY_COMPARE_WITH_TIMEOUT(size, QSize(640, 480), 10000);
        QCOMPARE(status.count(), 0);
        if (kind != QLatin1String("rtsp"))
            return;

        server.kill();
        server.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 10000);
        QCOMPARE(status.at(0).at(0).toInt(), int(CaptureControl::StatusDeviceLost));
        QVERIFY2(!status.at(0).at(1).toString().contains(QStringLiteral("s3cret")),
                 qPrintable(status.at(0).at(1).toString()));
        QVERIFY(!SourceList::probe(url, &probed).contains(QStringLiteral("s3cret")));
        QVERIFY(startRtsp());
        QElapsedTimer back;
        back.start();
        frames = 0;
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 20000);
        qInfo("frames again %.1f s after the RTSP server's return", back.elapsed() / 1000.0);
        QCOMPARE(status.count(), 2);
        QCOMPARE(status.at(1).at(0).toInt(), int(CaptureControl::StatusDeviceBack));
        QCOMPARE(size, QSize(640, 480));
    }

    // While the UI thread is busy the frames must not pile up: once it is
    // free again it sees the newest frame, then the normal pace. Busy here
    // means until the recording has grown by ten frames the handler missed.
    void slowHandlerGetsOnlyTheNewestFrame() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("busy.avi"));
        const auto fileSize = [&file] { return QFileInfo(file).size(); };
        const qint64 frameBytes = 320 * 240 * 3;
        CaptureControl control(sceneCamera());
        control.setFrameRate(20);
        QVERIFY(control.setDevice(0));
        control.setFrameSize(QSize(320, 240));
        control.setVideoCodec(CaptureControl::VideoCodec::Uncompressed);
        control.setCaptureFile(file);
        int seen = 0, seenAtStall = 0;
        qint64 stalledUntil = 0, grown = 0;
        connect(&control, &CaptureControl::StreamCallback, this, [&](const VideoHeader*) {
            if (++seen != 3)
                return;
            stalledUntil = fileSize() + 10 * frameBytes;
            // Polls the file, bounded; the event loop must not run here.
            for (QDeadlineTimer bound(10000); fileSize() < stalledUntil && !bound.hasExpired();)
                QThread::msleep(2);
            grown = fileSize();
            seenAtStall = seen;
        });
        QVERIFY2(control.StartCapture(), qPrintable(control.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(grown > 0 && fileSize() >= grown + 2 * frameBytes, 15000);
        const int afterStall = seen - seenAtStall; // until two more frames were written
        control.StopCapture();
        QVERIFY2(grown >= stalledUntil, "the recording did not go on while the handler was busy");
        QVERIFY2(afterStall >= 1 && afterStall <= 5,
                 qPrintable(QStringLiteral("%1 frames after the stall").arg(afterStall)));
    }
};

QTEST_GUILESS_MAIN(tst_CaptureControl)
#include "tst_capturecontrol.moc"
