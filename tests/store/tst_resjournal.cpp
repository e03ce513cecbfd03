// The result journal: records kept across the death of the process, read
// back whole or cut at a torn tail, and the files emptied and deleted once
// committed (their replay into the years' files: tst_fasnreplay).
#include "store/resjournal.h"

#include "core/filefd.h"
#include "core/textlit.h"
#include "store/journalrecs.h"
#include "support/datamount.h"
#include "support/logcapture.h"
#include "support/syncprobe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList journal_files(const QString &folder)
{
    return QDir(folder).entryList({S("results-*.jnl")}, QDir::Files, QDir::Name);
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A journal file's records: its bytes up to the zeros of its unused room.
QByteArray records_in(const QString &path)
{
    const QByteArray b = read_all(path);
    return b.left(scan_journal(b).good_end);
}

} // namespace

class TstResJournal : public QObject
{
    Q_OBJECT

private slots:
    void records_read_back_as_written()
    {
        JournalRec a = rec(1);
        a.sridx = qint64(3);
        JournalRec b = rec(2, 2031, JournalRec::Resent);
        const QByteArray bytes = encode_journal_rec(41, a) + encode_journal_rec(42, b);
        const JournalScan s = scan_journal(bytes);
        QCOMPARE(s.recs, (QList<JournalRec>{a, b}));
        QCOMPARE(s.seqs, (QList<quint64>{41, 42}));
        QCOMPARE(s.good_end, bytes.size());
        QVERIFY(s.warnings.isEmpty());
    }

    void encoded_bytes_pinned_data()
    {
        QTest::addColumn<quint64>("seq");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("year");
        QTest::addColumn<qint64>("device");
        QTest::addColumn<QVariant>("sridx");
        QTest::addColumn<QString>("sn");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("raw_size");
        QTest::addColumn<QByteArray>("head"); // magic, size and the fields before the record bytes
        QTest::addColumn<QByteArray>("crc");
        QTest::newRow("resent, curve rate, names in two scripts")
            << quint64(0x0102030405060708) << int(JournalRec::Resent) << 2031
            << qint64(0x0123456789ABCDEF) << QVariant(qint64(5)) << S("SN-J") << S("SIM-T12")
            << S("Bench 工具") << 250
            << QByteArray::fromHex("54524a31"
                                   "2d010000"
                                   "0807060504030201"
                                   "01"
                                   "ef07"
                                   "efcdab8967452301"
                                   "05"
                                   "0400"
                                   "534e2d4a"
                                   "0700"
                                   "53494d2d543132"
                                   "0c00"
                                   "42656e636820e5b7a5e585b7"
                                   "fa00")
            << QByteArray::fromHex("184ce585");
        QTest::newRow("current, no curve, empty names, short record")
            << quint64(42) << int(JournalRec::Current) << 2030 << qint64(-2) << QVariant() << S("X")
            << QString() << QString() << 10
            << QByteArray::fromHex("54524a31"
                                   "27000000"
                                   "2a00000000000000"
                                   "00"
                                   "ee07"
                                   "feffffffffffffff"
                                   "ff"
                                   "0100"
                                   "58"
                                   "0000"
                                   "0000"
                                   "0a00")
            << QByteArray::fromHex("09688670");
    }
    // The bytes of a record are pinned: a journal written by one build must
    // replay in another, both ways.
    void encoded_bytes_pinned()
    {
        QFETCH(quint64, seq);
        QFETCH(int, kind);
        QFETCH(int, year);
        QFETCH(qint64, device);
        QFETCH(QVariant, sridx);
        QFETCH(QString, sn);
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(int, raw_size);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, crc);
        JournalRec r;
        r.kind = JournalRec::Kind(kind);
        r.year = year;
        r.device_id = device;
        r.sridx = sridx;
        r.sn = sn;
        r.model = model;
        r.repr_name = name;
        for (int i = 0; i < raw_size; ++i)
            r.raw.append(char((i * 7 + 3) & 0xFF));
        const QByteArray want = head + r.raw + crc;
        QCOMPARE(encode_journal_rec(seq, r).toHex(), want.toHex());
        const JournalScan s = scan_journal(want);
        QCOMPARE(s.recs, QList<JournalRec>{r});
        QCOMPARE(s.seqs, QList<quint64>{seq});

        // Through append_frames, the tool's texts made from its connection
        // record: the same bytes but for the journal's own number (and so
        // the CRC).
        QTemporaryDir dir;
        QByteArray file;
        {
            ResultJournal j(dir.path());
            JournalToolTexts texts;
            const Record auth{{S("sn"), sn}, {S("model"), model}, {S("repr_name"), name}};
            JournalRec meta = r;
            meta.sn = meta.model = meta.repr_name = S("not these");
            const bool resent = r.kind == JournalRec::Resent;
            const JournalFrame f{&meta,          resent ? QByteArrayView() : r.raw,
                                 resent ? 0 : 1, resent ? r.raw : QByteArrayView(),
                                 resent ? 1 : 0, texts.text(9, auth)};
            QCOMPARE(j.append_frames(&f, 1), std::optional<quint64>(1));
            file = records_in(dir.filePath(journal_files(dir.path()).value(0)));
            j.release(1);
        }
        QCOMPARE(file.toHex(), encode_journal_rec(1, r).toHex());
        QCOMPARE(file.mid(16).chopped(4), want.mid(16).chopped(4));
    }

    // The CRC is zlib's: its check value, and every length and alignment
    // against the definition, one bit at a time.
    void crc_as_zlib()
    {
        QCOMPARE(journal_crc32("123456789"), 0xCBF43926u);
        QCOMPARE(journal_crc32({}), 0u);
        QByteArray buf;
        for (int i = 0; i < 100; ++i)
            buf.append(char((i * 131 + 17) & 0xFF));
        const auto bitwise = [](QByteArrayView b) {
            quint32 c = 0xFFFFFFFFu;
            for (const char ch : b) {
                c ^= uint8_t(ch);
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            return ~c;
        };
        for (qsizetype off = 0; off < 8; ++off)
            for (qsizetype len = 0; off + len <= buf.size(); ++len) {
                const QByteArrayView v = QByteArrayView(buf).sliced(off, len);
                QCOMPARE(journal_crc32(v), bitwise(v));
            }
    }

    // A tool's texts are made once and again only when its connection
    // record changed: a new shown name is in the next record written.
    void tool_texts_follow_the_connection_record()
    {
        JournalToolTexts texts;
        Record auth{{S("sn"), S("SN-1")}, {S("model"), S("M")}, {S("repr_name"), S("甲")}};
        const QByteArrayView first = texts.text(1, auth);
        QCOMPARE(first.toByteArray(), journal_tool_text(S("SN-1"), S("M"), S("甲")));
        QCOMPARE(texts.text(1, auth).data(), first.data());

        auth.insert(S("repr_name"), S("乙"));
        const QByteArray renamed = journal_tool_text(S("SN-1"), S("M"), S("乙"));
        QCOMPARE(texts.text(1, auth).toByteArray(), renamed);
        auth.insert(S("sys"), 3);
        QCOMPARE(texts.text(1, auth).toByteArray(), renamed);

        // Connections apart; a forgotten one's id made anew, an empty record too.
        const Record other{{S("sn"), S("SN-2")}};
        QCOMPARE(texts.text(2, other).toByteArray(), journal_tool_text(S("SN-2"), {}, {}));
        QCOMPARE(texts.text(1, auth).toByteArray(), renamed);
        texts.forget(2);
        QCOMPARE(texts.text(2, Record()).toByteArray(), journal_tool_text({}, {}, {}));
        QCOMPARE(journal_tool_text({}, {}, {}), QByteArray(6, '\0'));
    }

    void damage_data()
    {
        QTest::addColumn<int>("cut");   // bytes cut off the end
        QTest::addColumn<int>("spoil"); // a byte of the second record spoiled (-1: none)
        QTest::addColumn<int>("room");  // zeros after what is left (a file made ahead)
        QTest::addColumn<QList<quint64>>("kept");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::newRow("torn in the last record")
            << 40 << -1 << 0 << QList<quint64>{1, 2} << S("torn record at byte");
        QTest::newRow("torn near its start")
            << 300 << -1 << 0 << QList<quint64>{1, 2} << S("torn record at byte");
        QTest::newRow("damaged in the middle")
            << 0 << 100 << 0 << QList<quint64>{1, 3} << S("damaged record at byte");
        QTest::newRow("damaged last") << 0 << -2 << 0 << QList<quint64>{1, 2} << S("damaged tail");
        QTest::newRow("room after whole records")
            << 0 << -1 << 4096 << QList<quint64>{1, 2, 3} << QString();
        QTest::newRow("torn in the last record, in room")
            << 40 << -1 << 4096 << QList<quint64>{1, 2} << S("torn record at byte");
        QTest::newRow("torn in its head, in room")
            << 300 << -1 << 4096 << QList<quint64>{1, 2} << S("torn record at byte");
        QTest::newRow("damaged in the middle, then room")
            << 0 << 100 << 4096 << QList<quint64>{1, 3} << S("damaged record at byte");
        QTest::newRow("damaged last, then room")
            << 0 << -2 << 4096 << QList<quint64>{1, 2} << S("damaged tail");
    }
    // A journal damaged at its tail is cut there; a record damaged between
    // whole ones is passed over; nothing whole is refused. Zeros after the
    // records are a file's unused room.
    void damage()
    {
        QFETCH(int, cut);
        QFETCH(int, spoil);
        QFETCH(int, room);
        QFETCH(QList<quint64>, kept);
        QFETCH(QString, warning);
        QByteArray bytes;
        QList<qsizetype> starts;
        for (quint64 i = 1; i <= 3; ++i) {
            starts << bytes.size();
            bytes += encode_journal_rec(i, rec(uint32_t(i)));
        }
        if (spoil >= 0) bytes[starts[1] + spoil] = char(~bytes[starts[1] + spoil]);
        if (spoil == -2) bytes[bytes.size() - 1] = char(~bytes[bytes.size() - 1]);
        bytes.chop(cut);
        const qsizetype end = bytes.size();
        bytes.append(QByteArray(room, '\0'));
        const JournalScan s = scan_journal(bytes);
        QCOMPARE(s.seqs, kept);
        if (warning.isEmpty()) {
            QVERIFY2(s.warnings.isEmpty(), qPrintable(s.warnings.join(S("; "))));
            QCOMPARE(s.good_end, end);
            return;
        }
        QCOMPARE(s.warnings.size(), 1);
        QVERIFY2(s.warnings.first().contains(warning), qPrintable(s.warnings.first()));
    }

    // What a run appended and never released is read back by the next run;
    // a torn tail is cut from the file with a warning.
    void kept_across_runs_and_torn_tail_cut()
    {
        QTemporaryDir dir;
        {
            ResultJournal j(dir.path());
            QCOMPARE(j.append({rec(1), rec(2)}), std::optional<quint64>(1));
            QCOMPARE(j.append({rec(3)}), std::optional<quint64>(3));
            QCOMPARE(j.unreleased(), 3);
        }
        const QStringList files = journal_files(dir.path());
        QCOMPARE(files, QStringList{S("results-00000001.jnl")});
        const QString path = dir.filePath(files.first());
        QByteArray bytes = records_in(path);
        write_all(path, bytes.left(bytes.size() - 7));
        LogCapture log;
        ResultJournal j(dir.path());
        QCOMPARE(j.recovered(), (QList<JournalRec>{rec(1), rec(2)}));
        QCOMPARE(log.count(S("torn record")), 1);
        QCOMPARE(QFileInfo(path).size(),
                 bytes.size() - qsizetype(encode_journal_rec(3, rec(3)).size()));
        // This run's numbers follow the earlier run's.
        QCOMPARE(j.append({rec(4)}), std::optional<quint64>(3));
        QCOMPARE(journal_files(dir.path()),
                 (QStringList{S("results-00000001.jnl"), S("results-00000002.jnl")}));
        j.drop_recovered();
        QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000002.jnl")});
        QVERIFY((QFileInfo(dir.filePath(S("results-00000002.jnl"))).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther)) == 0);
    }

    // Released records leave: a file whose records are all released is
    // deleted by the journal's thread (sync() here, which does its work now),
    // the current one too once it holds enough, and the next record then
    // starts a new file; below that size the current file takes the next
    // records; a clean stop with nothing uncommitted leaves no file.
    void released_records_leave()
    {
        QTemporaryDir dir;
        const qsizetype one = encode_journal_rec(1, rec(1)).size();
        ResultJournal::Options o;
        o.file_bytes = 3 * one;
        o.empty_bytes = 1;
        {
            ResultJournal j(dir.path(), o);
            for (uint32_t i = 1; i <= 5; ++i)
                QCOMPARE(j.append({rec(i)}), std::optional<quint64>(i));
            QCOMPARE(journal_files(dir.path()).size(), 2);
            j.release(4, 2); // the current file's two
            j.sync();
            QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000001.jnl")});
            j.release(1);
            j.release(2);
            j.sync();
            QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000001.jnl")});
            j.release(3);
            j.release(3); // twice: nothing more happens
            j.sync();
            QVERIFY(journal_files(dir.path()).isEmpty());
            QCOMPARE(j.unreleased(), 0);
            QCOMPARE(j.append({rec(6)}), std::optional<quint64>(6));
            QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000003.jnl")});
            j.release(6);
        }
        QVERIFY(journal_files(dir.path()).isEmpty());
        o.empty_bytes = 3 * one;
        {
            ResultJournal j(dir.path(), o);
            QCOMPARE(j.append({rec(1)}), std::optional<quint64>(1));
            j.release(1);
            j.sync();
            QCOMPARE(j.append({rec(2)}), std::optional<quint64>(2));
            QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000001.jnl")});
            QCOMPARE(records_in(dir.filePath(S("results-00000001.jnl"))).size(), 2 * one);
            j.release(2);
        }
        QVERIFY(journal_files(dir.path()).isEmpty());
    }

    // Once the current file is let go of, the next record starts a new one:
    // a closed file that still holds records only shrinks to its deletion,
    // though it has room for the record.
    void closed_file_takes_no_more_records()
    {
        QTemporaryDir dir;
        const qsizetype one = encode_journal_rec(1, rec(1)).size();
        ResultJournal::Options o;
        o.file_bytes = 3 * one;
        o.empty_bytes = 1;
        ResultJournal j(dir.path(), o);
        QVERIFY(j.append({rec(1), rec(2)}));
        // Two more would not fit: the first file is closed with room for one.
        QVERIFY(j.append({rec(3), rec(4)}));
        j.release(3, 2);
        j.sync();
        QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000001.jnl")});
        QCOMPARE(j.append({rec(5)}), std::optional<quint64>(5));
        QVERIFY(j.flush());
        QCOMPARE(journal_files(dir.path()),
                 (QStringList{S("results-00000001.jnl"), S("results-00000003.jnl")}));
        QCOMPARE(records_in(dir.filePath(S("results-00000001.jnl"))),
                 encode_journal_rec(1, rec(1)) + encode_journal_rec(2, rec(2)));
        QCOMPARE(records_in(dir.filePath(S("results-00000003.jnl"))),
                 encode_journal_rec(5, rec(5)));
        j.release(1, 2);
        j.sync();
        QCOMPARE(journal_files(dir.path()), QStringList{S("results-00000003.jnl")});
        j.release(5);
    }

    void files_made_ahead_data()
    {
        QTest::addColumn<bool>("spares");
        QTest::newRow("made ahead") << true;
        QTest::newRow("made when needed") << false;
    }
    // Each file is made ahead, its whole size in zeros, by the journal's
    // thread: records overwrite its room and never change its size, and
    // the next file is the spare renamed. A stop leaves no spare; the next
    // run reads every record and no warning, with or without room after
    // them.
    void files_made_ahead()
    {
        QFETCH(bool, spares);
        QTemporaryDir dir;
        const qsizetype one = encode_journal_rec(1, rec(1)).size();
        ResultJournal::Options o;
        o.file_bytes = 3 * one;
        o.spare_files = spares;
        const QString spare = dir.filePath(S("results.spare"));
        const QString first = dir.filePath(S("results-00000001.jnl"));
        const QString second = dir.filePath(S("results-00000002.jnl"));
        {
            ResultJournal j(dir.path(), o);
            QCOMPARE(QFileInfo(first).size(), spares ? 3 * one : 0);
            QTRY_COMPARE(j.spare_ready(), spares);
            QCOMPARE(QFileInfo(spare).size(), spares ? 3 * one : 0);
            QVERIFY(j.append({rec(1), rec(2)}));
            QVERIFY(j.flush());
            QCOMPARE(QFileInfo(first).size(), spares ? 3 * one : 2 * one);
            QCOMPARE(records_in(first),
                     encode_journal_rec(1, rec(1)) + encode_journal_rec(2, rec(2)));
            // Two more: a second file, the spare renamed, and a new spare.
            QVERIFY(j.append({rec(3), rec(4)}));
            QVERIFY(j.flush());
            QCOMPARE(journal_files(dir.path()),
                     (QStringList{S("results-00000001.jnl"), S("results-00000002.jnl")}));
            QCOMPARE(QFileInfo(second).size(), spares ? 3 * one : 2 * one);
            QCOMPARE(records_in(second),
                     encode_journal_rec(3, rec(3)) + encode_journal_rec(4, rec(4)));
            QTRY_COMPARE(j.spare_ready(), spares);
            QCOMPARE(QFileInfo(spare).size(), spares ? 3 * one : 0);
        }
        QVERIFY(!QFileInfo::exists(spare));
        LogCapture log;
        {
            ResultJournal j(dir.path(), o);
            QCOMPARE(j.recovered(), (QList<JournalRec>{rec(1), rec(2), rec(3), rec(4)}));
            QCOMPARE(log.count(S("torn")) + log.count(S("damaged")), 0);
            j.drop_recovered();
        }
        QVERIFY(journal_files(dir.path()).isEmpty());
        QVERIFY(!QFileInfo::exists(spare));
    }

    // A full disk: records still go into the room the current file and the
    // spare were made with, durably; once it is used, no file can be made
    // ahead nor grow, and the next record is refused with the system's
    // reason. With room again it is taken, and every record reads back.
    void full_disk_takes_records_into_room()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(S("data"));
        QVERIFY(QDir().mkpath(data));
        DataMount mount(data);
        if (!mount.tmpfs(S("1m"))) QSKIP("no tmpfs could be mounted over a folder (needs root)");
        const qsizetype one = encode_journal_rec(1, rec(1)).size();
        ResultJournal::Options o;
        o.file_bytes = 4 * one;
        {
            ResultJournal j(data, o);
            QTRY_VERIFY(j.spare_ready());
            const QString filler = QDir(data).filePath(S("filler"));
            {
                const FileFd fd(::open(QFile::encodeName(filler).constData(),
                                       O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                QVERIFY(fd.valid());
                const QByteArray page(4096, 'f');
                while (::write(fd.get(), page.constData(), size_t(page.size())) == page.size()) {
                }
            }
            for (uint32_t i = 1; i <= 8; ++i)
                QVERIFY2(j.append({rec(i)}), qPrintable(j.error()));
            QVERIFY(j.flush());
            QVERIFY(!j.append({rec(9)}));
            QVERIFY2(j.error().contains(S("No space left on device")), qPrintable(j.error()));
            QVERIFY(QFile::remove(filler));
            QCOMPARE(j.append({rec(9)}), std::optional<quint64>(9));
            QVERIFY(j.flush());
        }
        ResultJournal j(data, o);
        QList<JournalRec> want;
        for (uint32_t i = 1; i <= 9; ++i)
            want << rec(i);
        QCOMPARE(j.recovered(), want);
        j.drop_recovered();
    }

    // A flush makes every record appended so far durable, each file
    // written since the last flush flushed once (the one a full file handed
    // over to too); with nothing new it costs nothing. A disk that refuses
    // makes it false with the reason (for good: refused_flush_is_final).
    void flush_covers_every_record_written()
    {
        QTemporaryDir dir;
        const qsizetype one = encode_journal_rec(1, rec(1)).size();
        auto flushed = std::make_shared<QList<int>>();
        auto refuse = std::make_shared<bool>(false);
        ResultJournal::Options o;
        o.file_bytes = 2 * one;
        o.datasync = [flushed, refuse](int fd) {
            if (*refuse) {
                errno = EIO;
                return -1;
            }
            flushed->append(fd);
            return 0;
        };
        ResultJournal j(dir.path(), o);
        QVERIFY(j.append({rec(1)}));
        QVERIFY(j.append({rec(2)}));
        QVERIFY(j.flush());
        QCOMPARE(flushed->size(), 1);
        QVERIFY(j.flush());
        QCOMPARE(flushed->size(), 1);
        // The third starts a second file: both are flushed.
        QVERIFY(j.append({rec(3)}));
        QCOMPARE(journal_files(dir.path()).size(), 2);
        QVERIFY(j.flush());
        QCOMPARE(flushed->size(), 3);
        QVERIFY(flushed->at(1) != flushed->at(2));
        *refuse = true;
        QVERIFY(j.append({rec(4)}));
        QVERIFY(!j.flush());
        QVERIFY2(j.error().contains(S("Input/output error")), qPrintable(j.error()));
        QCOMPARE(flushed->size(), 3);
        j.release(1, 4);
    }

    void refused_flush_is_final_data()
    {
        QTest::addColumn<QString>("first");
        // The thread that appends meets the failure at its own flush.
        QTest::newRow("seen first by the appending thread") << S("appender");
        // The journal's thread deletes a file before that flush: it must
        // not flush (and so take the report) on the way.
        QTest::newRow("the journal's thread at work first") << S("deleter");
        // Another program's descriptor, open when the writeback failed, is
        // told first; the journal's, open then too, is told all the same.
        QTest::newRow("seen first by another descriptor") << S("other");
        // One opened after the failure is told while nobody has been: it
        // is the first, and the journal's is told all the same.
        QTest::newRow("seen first by a descriptor opened later") << S("later");
    }
    // A writeback of the current file fails (Linux reports it once to each
    // descriptor open then, and the pages that failed read as written): the
    // records the next flush covers are not taken for on disk, neither then
    // nor on the strength of a later flush that succeeds, whoever heard of
    // the failure first; nothing more is taken in this run, and what was
    // refused stays for the next start. Only the thread that appends ever
    // flushes records.
    void refused_flush_is_final()
    {
        QFETCH(QString, first);
        QTemporaryDir dir;
        const qsizetype one = encode_journal_rec(1, rec(1)).size();
        // Made on the test's thread, which appends.
        const auto hook = SyncProbe::make(0, false);
        ResultJournal::Options o;
        o.file_bytes = 2 * one;
        o.sync_msecs = 10;
        o.datasync = SyncProbe::hook(hook);
        const QString first_file = dir.filePath(S("results-00000001.jnl"));
        const QString second_file = dir.filePath(S("results-00000002.jnl"));
        // The journal's thread deletes the first file once its records are
        // released, and the test waits for that.
        const auto delete_first = [&](ResultJournal &j) {
            j.release(1, 2);
            QTRY_VERIFY(!QFileInfo::exists(first_file));
        };
        const auto open_second = [&] {
            return FileFd(::open(QFile::encodeName(second_file).constData(), O_RDONLY | O_CLOEXEC));
        };
        {
            ResultJournal j(dir.path(), o);
            QVERIFY(j.append({rec(1), rec(2)}));
            QVERIFY(j.flush());
            // Into a second file: the first is closed, its records unreleased.
            QVERIFY(j.append({rec(3)}));
            FileFd other;
            if (first == S("other")) other = open_second();
            if (first == S("other") || first == S("later")) {
                hook->fail(second_file);
                if (first == S("later")) other = open_second();
                QVERIFY(other.valid());
                QCOMPARE(hook->report(other.get()), -1);
                QCOMPARE(hook->report(other.get()), 0);
            } else {
                hook->failures = 1;
            }
            if (first == S("deleter")) delete_first(j);
            QVERIFY(!j.flush());
            QVERIFY2(j.error().contains(S("Input/output error")), qPrintable(j.error()));
            if (first != S("deleter")) delete_first(j);
            // The disk takes flushes again: nothing is acknowledged on it.
            QVERIFY(!j.flush());
            QVERIFY(!j.append({rec(4)}));
            QVERIFY(!j.flush());
            QVERIFY2(j.error().contains(S("Input/output error")), qPrintable(j.error()));
            QCOMPARE(j.unreleased(), 1);
            QCOMPARE(hook->elsewhere.load(), 0);
            QCOMPARE(hook->calls.load(), 2);
        }
        // What the refused flush covered is stored at the next start.
        ResultJournal next(dir.path());
        QCOMPARE(next.recovered(), QList<JournalRec>{rec(3)});
        next.drop_recovered();
    }

    void refuses_beyond_its_limit()
    {
        QTemporaryDir dir;
        ResultJournal::Options o;
        o.max_unreleased = 3;
        ResultJournal j(dir.path(), o);
        QVERIFY(j.append({rec(1), rec(2)}));
        QVERIFY(!j.append({rec(3), rec(4)}));
        QCOMPARE(j.error(), S("2 results are waiting to be stored"));
        j.release(1, 2);
        QVERIFY(j.append({rec(3), rec(4)}));
        QVERIFY(j.error().isEmpty());
    }

    // The records of several frames, written in one go straight from the
    // frames' bytes, are the very bytes their records alone would be: each
    // frame's current ones, then its re-sent ones, the curve rate on its
    // first record only. Beyond the limit nothing of them is written.
    void frames_appended_as_their_records()
    {
        QTemporaryDir dir;
        ResultJournal::Options o;
        o.max_unreleased = 6;
        ResultJournal j(dir.path(), o);
        JournalRec a = rec(0);
        a.sridx = qint64(3);
        JournalRec b = rec(0, 2031);
        b.sn = S("SN-K");
        const QByteArray a_cur = rec(1).raw + rec(2).raw;
        const QByteArray a_res = rec(3).raw;
        const QByteArray b_res = rec(4).raw + rec(5).raw;
        const JournalFrame frames[] = {{&a, a_cur, 2, a_res, 1, {}}, {&b, {}, 0, b_res, 2, {}}};
        QCOMPARE(j.append_frames(frames, 2), std::optional<quint64>(1));
        QCOMPARE(j.unreleased(), 5);

        QList<JournalRec> want;
        for (const auto &[meta, n, kind, rate] : {std::tuple{a, 1, JournalRec::Current, true},
                                                  std::tuple{a, 2, JournalRec::Current, false},
                                                  std::tuple{a, 3, JournalRec::Resent, false},
                                                  std::tuple{b, 4, JournalRec::Resent, false},
                                                  std::tuple{b, 5, JournalRec::Resent, false}}) {
            JournalRec r = meta;
            r.kind = kind;
            r.raw = rec(uint32_t(n)).raw;
            if (!rate) r.sridx = QVariant();
            want << r;
        }
        QByteArray bytes;
        for (qsizetype i = 0; i < want.size(); ++i)
            bytes += encode_journal_rec(quint64(i + 1), want.at(i));
        const QStringList files = journal_files(dir.path());
        QCOMPARE(files.size(), 1);
        QCOMPARE(records_in(dir.filePath(files.first())), bytes);
        QCOMPARE(scan_journal(bytes).recs, want);

        // Two more would pass the limit: neither is written.
        QVERIFY(!j.append_frames(frames + 1, 1));
        QCOMPARE(j.error(), S("5 results are waiting to be stored"));
        QCOMPARE(records_in(dir.filePath(files.first())), bytes);
        QCOMPARE(j.append_frames(frames, 0), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstResJournal)
#include "tst_resjournal.moc"
