// The mail control against a real SMTP server on 127.0.0.1.
#include "SmtpControl.h"
#include "SmtpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The events of one mail, in the order they came, with the control
// driven the way the program drives it: SendMessage on Connected.
struct Events {
    QStringList order;
    QString error;
    explicit Events(SmtpControl& smtp) {
        QObject::connect(&smtp, &SmtpControl::Connected, &smtp, [this, &smtp] {
            order << "Connected";
            smtp.SendMessage();
        });
        QObject::connect(&smtp, &SmtpControl::SendComplete, &smtp,
                         [this] { order << "SendComplete"; });
        QObject::connect(&smtp, &SmtpControl::SendError, &smtp,
                         [this](int, const QString& description) {
                             order << "SendError";
                             error = description;
                         });
    }
    bool finished() const { return order.contains("SendComplete") || order.contains("SendError"); }
};

void prepare(SmtpControl& smtp, const QString& server, const QString& attachment = QString()) {
    smtp.Server = server;
    smtp.Subject = QStringLiteral("Sentorix - Recording Note");
    smtp.ContentType = QStringLiteral("text/html");
    smtp.Body = QString::fromUtf8("Camera <B>Türe</B><BR>") + QString(3000, u'x');
    smtp.Attachment = attachment;
    smtp.ToAddress = QStringLiteral("ann@example.org");
    smtp.FromAddress = QStringLiteral("ann@example.org");
    smtp.FromName = QStringLiteral("Sentorix (DO NOT REPLY)");
}

} // namespace

class tst_SmtpControl final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void serverTexts_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("url");
        QTest::newRow("host") << "mail.example.org"
                              << "smtp://mail.example.org";
        QTest::newRow("host and port") << " mail.example.org:587 "
                                       << "smtp://mail.example.org:587";
        QTest::newRow("url") << "smtps://ann:pw@mail.example.org:465"
                             << "smtps://ann:pw@mail.example.org:465";
        QTest::newRow("ipv6") << "::1"
                              << "smtp://[::1]";
        QTest::newRow("blank") << "  "
                               << "";
    }
    void serverTexts() {
        QFETCH(QString, server);
        QFETCH(QString, url);
        QCOMPARE(SmtpControl::serverUrl(server), url);
    }

    void messageArrivesWhole() {
        SmtpServer server;
        QVERIFY(server.isRunning());
        QByteArray jpeg("\xff\xd8\xff\xe0", 4);
        for (int i = 0; i < 20000; ++i)
            jpeg += char(i * 7);
        const QString attachment = m_dir.filePath("StillShot.jpg");
        QFile f(attachment);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
        f.close();

        SmtpControl smtp;
        prepare(smtp, server.address(), attachment);
        Events events(smtp);
        smtp.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(events.finished(), 20000);
        QCOMPARE(events.order, QStringList({"Connected", "SendComplete"}));
        smtp.Disconnect();

        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        const QJsonObject m = got.first();
        QCOMPARE(m["subject"].toString(), QStringLiteral("Sentorix - Recording Note"));
        QCOMPARE(m["from_name"].toString(), QStringLiteral("Sentorix (DO NOT REPLY)"));
        QCOMPARE(m["from_address"].toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(m["to"].toArray(), QJsonArray({"ann@example.org"}));
        QCOMPARE(m["mail_from"].toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(m["rcpt_tos"].toArray(), QJsonArray({"ann@example.org"}));
        QCOMPARE(m["html"].toString(), smtp.Body);
        QVERIFY(m["raw_lines_ok"].toBool()); // the long body was wrapped for the wire
        const QJsonArray attachments = m["attachments"].toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject a = attachments.first().toObject();
        QCOMPARE(a["filename"].toString(), QStringLiteral("StillShot.jpg"));
        QCOMPARE(a["type"].toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(QByteArray::fromBase64(a["data"].toString().toLatin1()), jpeg);
    }

    void withoutAttachment() {
        SmtpServer server;
        QVERIFY(server.isRunning());
        SmtpControl smtp;
        prepare(smtp, server.address());
        Events events(smtp);
        smtp.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(events.finished(), 20000);
        QCOMPARE(events.order, QStringList({"Connected", "SendComplete"}));
        QCOMPARE(server.messages().size(), 1);
        QVERIFY(server.messages().first()["attachments"].toArray().isEmpty());
        QCOMPARE(server.messages().first()["html"].toString(), smtp.Body);
    }

    // A login goes only over an encrypted connection: a server that offers
    // none never sees the password, and the error says why.
    void loginNeedsEncryption() {
        SmtpServer server(SmtpServer::Mode::Auth);
        QVERIFY(server.isRunning());
        SmtpControl smtp;
        prepare(smtp,
                QStringLiteral("smtp://ann:pa55@127.0.0.1:") + QString::number(server.port()));
        Events events(smtp);
        smtp.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(events.finished(), 20000);
        QCOMPARE(events.order, QStringList({"SendError"}));
        QVERIFY2(events.error.contains("offers no encryption"), qPrintable(events.error));
        QVERIFY(!server.sawLogin());
        QVERIFY(server.messages().isEmpty());
    }

    void refusedRecipient() {
        SmtpServer server(SmtpServer::Mode::RefuseRecipient);
        QVERIFY(server.isRunning());
        SmtpControl smtp;
        prepare(smtp, server.address());
        Events events(smtp);
        smtp.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(events.finished(), 20000);
        QCOMPARE(events.order, QStringList({"Connected", "SendError"}));
        QVERIFY2(events.error.contains("550"), qPrintable(events.error));
        QVERIFY(server.messages().isEmpty());
    }

    void closedPort() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        SmtpControl smtp;
        prepare(smtp, QStringLiteral("127.0.0.1:%1").arg(port));
        Events events(smtp);
        smtp.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(events.finished(), 20000);
        QCOMPARE(events.order, QStringList({"SendError"}));
        QVERIFY2(events.error.contains("connect", Qt::CaseInsensitive), qPrintable(events.error));
    }

    // Whatever point a server stops answering at, the outcome comes within
    // the whole-mail limit, and dropping the control, before or after the
    // outcome, never waits for the server.
    void stalledServer_data() {
        QTest::addColumn<SmtpServer::Mode>("mode");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("silent after connect") << SmtpServer::Mode::Silent << "SendError";
        QTest::newRow("silent after the message")
            << SmtpServer::Mode::StallAfterData << "SendError";
        QTest::newRow("silent at QUIT") << SmtpServer::Mode::StallAtQuit << "SendComplete";
    }
    void stalledServer() {
        QFETCH(SmtpServer::Mode, mode);
        QFETCH(QString, outcome);
        SmtpServer server(mode);
        QVERIFY(server.isRunning());
        auto smtp = std::make_unique<SmtpControl>();
        prepare(*smtp, server.address());
        smtp->Timeout = 1500ms;
        Events events(*smtp);
        QElapsedTimer t;
        t.start();
        smtp->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(events.finished(), 20000);
        QVERIFY2(t.elapsed() < 1500 + 1000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(events.order.last(), outcome);
        if (outcome == "SendError")
            QVERIFY2(events.error.contains("Timeout", Qt::CaseInsensitive),
                     qPrintable(events.error));
        t.restart();
        smtp.reset();
        QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));

        // A second mail dropped while the server keeps it waiting.
        smtp = std::make_unique<SmtpControl>();
        prepare(*smtp, server.address());
        Events again(*smtp);
        smtp->Connect();
        if (mode == SmtpServer::Mode::StallAfterData)
            QTRY_COMPARE_WITH_TIMEOUT(server.messages().size(), 2, 10000);
        else
            QTest::qWait(500);
        t.restart();
        smtp.reset();
        QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));
    }

    void noServer() {
        SmtpControl smtp;
        prepare(smtp, QStringLiteral(" "));
        Events events(smtp);
        smtp.Connect();
        QTRY_VERIFY(events.finished());
        QCOMPARE(events.order, QStringList({"SendError"}));
    }
};

QTEST_GUILESS_MAIN(tst_SmtpControl)
#include "tst_smtpcontrol.moc"
