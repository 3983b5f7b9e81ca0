#include "Aliases.h"
#include "Catalogue.h"
#include "CatalogueLocation.h"
#include "SettingsStore.h"
#include "UData.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class CatalogueLocationTest : public QObject
{
    Q_OBJECT

    static QString configText()
    {
        QFile file(Aliases::configFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void init()
    {
        QFile::remove(Aliases::configFile());
        QFile::remove(RegistryKey::defaultFilePath());
        Aliases::setRunAlias("Quillon", {}, {});
    }

    void readsWhatPeopleType_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("described");
        QTest::newRow("folder") << "  /srv/Каталог/Data/ " << false << "/srv/Каталог/Data"
                                << "папка «/srv/Каталог/Data»";
        QTest::newRow("home") << "~/Data" << false << QDir::homePath() + "/Data"
                              << "папка «" + QDir::homePath() + "/Data»";
        QTest::newRow("relative") << "a/../Data" << false << QDir::currentPath() + "/Data"
                                  << "папка «" + QDir::currentPath() + "/Data»";
        QTest::newRow("server") << "postgresql://office.lan:5433/quillon?sslmode=verify-full"
                                << true
                                << "postgresql://office.lan:5433/quillon?sslmode=verify-full"
                                << "сервер office.lan:5433, база quillon";
        QTest::newRow("password in user part") << "postgresql://anna:s3cr%40t@office.lan/quillon"
                                               << true << "postgresql://anna@office.lan/quillon"
                                               << "сервер office.lan, база quillon";
        QTest::newRow("password parameter")
            << "postgres:///quillon?host=%2Fvar%2Frun%2Fpostgresql&password=x&sslmode=disable"
            << true << "postgres:///quillon?host=%2Fvar%2Frun%2Fpostgresql&sslmode=disable"
            << "сервер /var/run/postgresql, база quillon";
        QTest::newRow("password alone") << "postgresql://:pw@db/q" << true << "postgresql://db/q"
                                        << "сервер db, база q";
        QTest::newRow("no database")
            << "postgresql://db?port=6000" << true << "postgresql://db?port=6000"
            << "сервер db:6000";
        QTest::newRow("local server") << "postgresql:///q" << true << "postgresql:///q"
                                      << "сервер на этом компьютере, база q";
    }

    void readsWhatPeopleType()
    {
        QFETCH(QString, typed);
        QFETCH(bool, server);
        QFETCH(QString, kept);
        QFETCH(QString, described);
        const QString location = CatalogueLocation::fromUserText(typed);
        QCOMPARE(CatalogueLocation::isServer(location), server);
        QCOMPARE(CatalogueLocation::withoutPassword(location), kept);
        QCOMPARE(CatalogueLocation::described(location), described);
        QVERIFY(!CatalogueLocation::described(location).contains("s3cr"));
        // A password typed later for this run replaces any the address had.
        const QString withPassword = CatalogueLocation::withPassword(location, "p&w");
        QCOMPARE(CatalogueLocation::withoutPassword(withPassword), server ? kept : location);
        QCOMPARE(withPassword.contains("password=p%26w"), server);
    }

    // The recent list: newest first, each once, passwords never written, eight at most.
    void remembersRecentCatalogues()
    {
        CatalogueLocation::remember("/a");
        CatalogueLocation::remember("postgresql://anna:secret@db/q");
        CatalogueLocation::remember("/a");
        QCOMPARE(CatalogueLocation::recent(), QStringList({"/a", "postgresql://anna@db/q"}));
        for (int i = 0; i < 10; ++i)
            CatalogueLocation::remember(QString("/c%1").arg(i));
        QCOMPARE(CatalogueLocation::recent().size(), 8);
        QCOMPARE(CatalogueLocation::recent().constFirst(), QString("/c9"));
        QFile settings(RegistryKey::defaultFilePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("secret"));
    }

    // A catalogue chosen for this run stands in for the alias without
    // touching the file; one chosen to keep is saved without its password.
    void runAliasShadowsTheConfiguredOne()
    {
        QTemporaryDir dir;
        TestCatalogue::pointAliasAt(dir.filePath("Data"));
        const QString before = configText();
        Tdm::chooseCatalogue("postgresql://anna:secret@db/q", false);
        QCOMPARE(Tdm::ensureAlias(), QString("postgresql://anna:secret@db/q"));
        QCOMPARE(configText(), before);

        Tdm::chooseCatalogue("postgresql://anna:secret@db/q?sslmode=require", true);
        QCOMPARE(Tdm::ensureAlias(), QString("postgresql://anna:secret@db/q?sslmode=require"));
        QVERIFY2(configText().contains("PATH=postgresql://anna@db/q?sslmode=require"),
                 qPrintable(configText()));
        QVERIFY(!configText().contains("secret"));
        Aliases::setRunAlias("Quillon", {}, {});
        QCOMPARE(Tdm::ensureAlias(), QString("postgresql://anna@db/q?sslmode=require"));
    }

    // The first start makes its folder; later a missing folder is one that has gone.
    void tellsWhyAFolderCannotBeOpened()
    {
        QTemporaryDir dir;
        const bool madeBefore = QFileInfo::exists(Tdm::defaultDataDirectory());
        const QString first = Tdm::ensureAlias();
        QCOMPARE(first, Tdm::defaultDataDirectory());
        QVERIFY(QFileInfo(first).isDir());
        const auto cleanUp = qScopeGuard([&] {
            if (!madeBefore)
                QDir(first).removeRecursively();
        });
        QVERIFY(CatalogueLocation::unreachableCause(first).isEmpty());
        QVERIFY(!CatalogueLocation::holdsCatalogue(first));
        QFile table(dir.filePath("Firms.db"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.close();
        QVERIFY(CatalogueLocation::holdsCatalogue(dir.path()));

        QCOMPARE(CatalogueLocation::unreachableCause(dir.filePath("gone")),
                 QString("папка не найдена"));
        QCOMPARE(CatalogueLocation::unreachableCause(table.fileName()),
                 QString("это не папка, а файл"));
        QCOMPARE(CatalogueLocation::unreachableMessage(dir.filePath("gone"), "папка не найдена"),
                 QString("Каталог недоступен: папка «%1».\nПричина: папка не найдена.")
                     .arg(dir.filePath("gone")));
    }
};

QTEST_GUILESS_MAIN(CatalogueLocationTest)
#include "tst_cataloguelocation.moc"
