/*
 * Rebuilds a count's totals and its most frequent lines from the text file the count wrote. Read
 * pulls the file in chunks through a decoder into a pending string, cuts complete lines off it and
 * hands each to the take lambda. That lambda adds to the totals and offers the line to a heap of
 * limited size, which is sorted once the file ends.
 */
#include "app/count_output_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace zorvik::app {

namespace {

const char* DecoderName(runtime::TextEncoding encoding) {
    switch (encoding) {
        case runtime::TextEncoding::kUtf16Le:
            return "UTF-16LE";
        case runtime::TextEncoding::kUtf16Be:
            return "UTF-16BE";
        case runtime::TextEncoding::kGbk:
            // The superset the job writes GBK as.
            return "GB18030";
        default:
            return "UTF-8";
    }
}

// `position` numbers the accepted lines in file order and serves only to break ties between equal
// counts.
struct Kept {
    std::uint64_t count;
    std::uint64_t position;
    QString line;
};

// The more frequent first, of equal counts the earlier.
bool Before(const Kept& a, const Kept& b) {
    return a.count != b.count ? a.count > b.count : a.position < b.position;
}

}  // namespace

std::optional<CountResultDialog::Result> CountOutputReader::Read(const std::string& path,
                                                                 runtime::TextEncoding encoding,
                                                                 std::size_t most) {
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QStringDecoder decode(DecoderName(encoding));
    // The decoder is invalid when Qt has no codec for that name, which is checked before anything
    // is read.
    if (!decode.isValid()) {
        return std::nullopt;
    }
    CountResultDialog::Result result;
    // A heap whose top is the kept line the next better one pushes out.
    std::vector<Kept> kept;
    std::uint64_t position = 0;
    // Takes one line without its newline. After "3<TAB>a" and "1<TAB>b" the totals are 4 lines, 2
    // distinct and 1 occurring once.
    const auto take = [&](QStringView line) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        // Only the first tab separates, so "3<TAB>a<TAB>b" is the line "a<TAB>b" counted 3 times.
        // A line with no tab, or nothing before it, is skipped and counts towards no total.
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0) {
            return;
        }
        bool number = false;
        const std::uint64_t count = line.left(tab).toULongLong(&number);
        if (!number) {
            return;
        }
        result.lines += count;
        ++result.distinct;
        result.once += count == 1 ? 1 : 0;
        Kept next{count, position++, QString()};
        // On a full heap a line must beat the worst one kept; with an equal count it loses, as its
        // position is later. The text is copied only after this test, so rejected lines cost no
        // allocation.
        if (kept.size() == most && !Before(next, kept.front())) {
            return;
        }
        next.line = line.mid(tab + 1).toString();
        if (kept.size() == most) {
            // Moves the worst line to the back, where it is overwritten; push_heap then restores
            // the heap.
            std::pop_heap(kept.begin(), kept.end(), Before);
            kept.back() = std::move(next);
        } else {
            kept.push_back(std::move(next));
        }
        std::push_heap(kept.begin(), kept.end(), Before);
    };
    QString pending;
    while (!file.atEnd()) {
        const QByteArray bytes = file.read(1 << 20);
        if (bytes.isEmpty()) {
            return std::nullopt;
        }
        // The decoder keeps its state between calls, so a character split across two chunks still
        // decodes whole.
        pending += decode(bytes);
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf(QLatin1Char('\n')); end >= 0;
             end = pending.indexOf(QLatin1Char('\n'), start)) {
            take(QStringView(pending).mid(start, end - start));
            start = end + 1;
        }
        // Keeps the unfinished last line for the next chunk. The views given to take point into
        // this string, so it may change only after the loop.
        pending.remove(0, start);
    }
    // The last line may lack a newline.
    if (!pending.isEmpty()) {
        take(pending);
    }
    std::sort(kept.begin(), kept.end(), Before);
    for (Kept& line : kept) {
        result.top.push_back({line.count, std::move(line.line)});
    }
    return result;
}

}  // namespace zorvik::app
