// The programs allocate through jemalloc wherever the build links it (every
// build but the sanitizer one, whose runtime brings its own allocator): the
// C library's allocator is slow when memory made on one thread is freed on
// another, which the tool server and the log writer do for every result.
#include <QtTest>

#include <dlfcn.h>

class TstAllocator : public QObject
{
    Q_OBJECT

private slots:
    // What every library of the process, Qt's among them, calls for malloc.
    void processAllocatesThroughJemalloc()
    {
#ifndef TAVO_JEMALLOC
        QSKIP("this build keeps the C library's allocator");
#else
        void *const m = dlsym(RTLD_DEFAULT, "malloc");
        QVERIFY(m);
        Dl_info info{};
        QVERIFY(dladdr(m, &info) != 0);
        QVERIFY2(QByteArray(info.dli_fname).contains("jemalloc"), info.dli_fname);
        QVERIFY(dlsym(RTLD_DEFAULT, "mallctl"));
#endif
    }
};

QTEST_GUILESS_MAIN(TstAllocator)
#include "tst_allocator.moc"
