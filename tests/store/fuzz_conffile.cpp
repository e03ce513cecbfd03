// Fuzz target for the configuration file as a hostile program may leave it:
// the input is a list of edits to a valid file (any value of any type, or
// invalid UTF-8 text, in any column of any table; rows added, copied and
// deleted; tables and columns dropped or added; bytes of the file itself
// overwritten). The file is then opened and loaded as the station does at its
// start: the main worker's open, synchronisation and preloads, the store's
// set-up, and the GUI's caches of jobs, sequences, steps and barcode rules.
// Whatever the file holds, the station either loads it or stops with one of
// its own errors: no crash, no undefined behaviour, no other exception.
#include "core/debug.h"
#include "core/error.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/schemas.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Input
{
public:
    Input(const uint8_t *d, size_t n) : m_d(d), m_n(n) {}
    bool more() const { return m_at < m_n; }
    uint8_t u8() { return m_at < m_n ? m_d[m_at++] : 0; }
    QByteArray bytes(int n)
    {
        const int k = int(std::min<size_t>(size_t(n), m_n - m_at));
        QByteArray b(reinterpret_cast<const char *>(m_d + m_at), k);
        m_at += size_t(k);
        return b;
    }

private:
    const uint8_t *m_d;
    size_t m_n;
    size_t m_at = 0;
};

const QList<Database::Preload> &preloads()
{
    // As the main worker loads them.
    static const QList<Database::Preload> p{
        Database::Preload(QStringLiteral("tool"),
                          SqlWhere("tool_id>=1 and tool_id<=10 and tool_connect_mode=1")),
        Database::Preload(QStringLiteral("modbus_tool"), SqlWhere("conf_id>=1 and conf_id<=32")),
        Database::Preload(QStringLiteral("output"), SqlWhere("output_pin>=1 and output_pin<=11")),
        Database::Preload(QStringLiteral("tool_spec"))};
    return p;
}

QTemporaryDir &work_dir()
{
    // In memory where the system offers it: every run writes the file anew.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/fuzz_conffile-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_conffile-XXXXXX"));
    return dir;
}

QString cfg_path()
{
    return work_dir().filePath(QStringLiteral("tavocon.cfg"));
}

// A valid file with a row in every table, made once.
const QByteArray &template_bytes()
{
    static const QByteArray bytes = [] {
        const QString path = work_dir().filePath(QStringLiteral("template.cfg"));
        {
            Database db(path, schemas(), cfg_setting_tables());
            db.open({}, {}, false);
            const auto row = [&db](const char *table, Record r) {
                db.insert(QString::fromLatin1(table),
                          db.get_table_default_rec(QString::fromLatin1(table), r));
            };
            row("job", {{QStringLiteral("job_id"), qint64(1)}});
            row("job", {{QStringLiteral("job_id"), qint64(2)}});
            for (qint64 q : {0, 1}) {
                row("sequence", {{QStringLiteral("job_id"), qint64(1)},
                                 {QStringLiteral("seq_rec_id"), q},
                                 {QStringLiteral("sequence_id"), q + 1}});
                row("step", {{QStringLiteral("job_id"), qint64(1)},
                             {QStringLiteral("seq_rec_id"), q},
                             {QStringLiteral("sequence_id"), q + 1}});
            }
            row("barcode",
                {{QStringLiteral("barcode"), QStringLiteral("SW1")},
                 {QStringLiteral("barcode_enable"), enum_value(BarcodeMode::BARCODE_MODE_SW)}});
            row("tool", {{QStringLiteral("tool_sn"), QStringLiteral("T1")},
                         {QStringLiteral("tool_id"), qint64(1)},
                         {QStringLiteral("tool_connect_mode"), qint64(1)}});
            row("tool_spec", {{QStringLiteral("Tool_SN"), QStringLiteral("T1")}});
            row("modbus_tool", {{QStringLiteral("conf_id"), qint64(1)},
                                {QStringLiteral("tool_sn"), QStringLiteral("T1")}});
            row("output", {{QStringLiteral("output_pin"), qint64(1)}});
            db.close();
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) std::abort();
        return f.readAll();
    }();
    return bytes;
}

QVariant value_of(Input &in)
{
    switch (in.u8() % 7) {
    case 0:
        return QVariant();
    case 1:
        return qint64(int8_t(in.u8()));
    case 2: {
        qint64 v = 0;
        const QByteArray b = in.bytes(8);
        std::memcpy(&v, b.constData(), size_t(b.size()));
        return v;
    }
    case 3: {
        double v = 0;
        const QByteArray b = in.bytes(8);
        std::memcpy(&v, b.constData(), size_t(b.size()));
        return v;
    }
    case 4:
        return QString::fromUtf8(in.bytes(in.u8() % 40));
    case 5:
        return in.bytes(in.u8() % 40); // a blob, or text of any bytes (below)
    default:
        return QString(in.u8() % 2 ? 300 : 20, QChar(0x4E2D)); // long text
    }
}

// Applies the edits; each one that SQLite refuses is skipped.
void edit(Input &in)
{
    const Schemas &s = schemas();
    std::unique_ptr<Dbi> dbi = Dbi::open(cfg_path(), false, 100);
    for (int n = 0; in.more() && n < 40; ++n) {
        const uint8_t op = in.u8();
        if (op % 6 == 5) break; // byte edits follow
        const auto &[table, cols] = s.itemAt(in.u8() % s.size());
        const QString t = sql_name(table);
        const QString c = sql_name(cols.itemAt(in.u8() % cols.size()).first);
        try {
            switch (op % 6) {
            case 0: { // one value, in one row or all
                const QVariant v = value_of(in);
                const uint8_t row = in.u8() % 5;
                const QString set = v.typeId() == QMetaType::QByteArray && (op & 0x40)
                                        ? QStringLiteral("cast(? as text)")
                                        : QStringLiteral("?");
                QString text = QStringLiteral("update %1 set %2=%3").arg(t, c, set);
                QVariantList params{v};
                if (row) {
                    text += QStringLiteral(" where rowid=?");
                    params << qint64(row);
                }
                dbi->execute(SqlStmt(text, params));
                break;
            }
            case 1: // a copy of every row, or of a row with a changed key
                dbi->execute(SqlStmt(QStringLiteral("insert into %1 select * from %1").arg(t)));
                break;
            case 2:
                dbi->execute(SqlStmt(QStringLiteral("delete from %1 where rowid=?").arg(t),
                                     {qint64(in.u8() % 5)}));
                break;
            case 3: {
                static const char *forms[] = {"drop table %1", "alter table %1 drop column %2",
                                              "alter table %1 add column junk text",
                                              "delete from %1", "insert into %1 default values"};
                QString text = QString::fromLatin1(forms[in.u8() % 5]);
                text.replace(QLatin1String("%1"), t).replace(QLatin1String("%2"), c);
                dbi->execute(SqlStmt(text));
                break;
            }
            case 4: // rows under other row ids
                dbi->execute(SqlStmt(QStringLiteral("update %1 set rowid=rowid+?").arg(t),
                                     {qint64(int8_t(in.u8()))}));
                break;
            }
            dbi->commit();
        } catch (const TavoError &) {
        }
    }
    dbi->close();
    // What is left overwrites bytes of the file: a damaged page.
    QFile f(cfg_path());
    if (!in.more() || !f.open(QIODevice::ReadWrite)) return;
    while (in.more()) {
        const qint64 at = (qint64(in.u8()) << 8 | in.u8()) % std::max<qint64>(1, f.size());
        f.seek(at);
        f.write(in.bytes(1 + in.u8() % 8));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        auto l = std::make_shared<Logger>(QStringLiteral("fuzz_conffile"));
        l->set_level(LogLevel::Critical + 10);
        PeekFrame::use_logr(l);
        return true;
    }();
    (void)quiet;
    const QByteArray &bytes = template_bytes();
    for (const char *ext : {"", "-wal", "-shm", "-journal"})
        QFile::remove(cfg_path() + QString::fromLatin1(ext));
    {
        QFile f(cfg_path());
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    }
    Input in(data, size);
    try {
        edit(in);
    } catch (const TavoError &) {
        return 0;
    }

    // The station's start on this file. Its own errors are answers; anything
    // else is a finding.
    try {
        Database db(cfg_path(), schemas(), cfg_setting_tables());
        db.open(preloads(), {QStringLiteral("tool_spec")});
        Store st;
        st.setup(&db);
        st.wt_dbi = Dbi::open(cfg_path(), false, 100);
        st.load_rec_jobs();
        st.load_bc_recs();
        st.load_bc_seqnames();
        (void)st.curr_conf_job();
        (void)st.curr_conf_seq();
        st.wt_dbi->close();
        db.close();
    } catch (const TavoError &) {
    }
    return 0;
}
