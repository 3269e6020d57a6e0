// Hash flooding: keys crafted to collide under a known secret, fed to the hash engine with that
// secret (through its test seam) and in a default run, which draws a secret of its own, beside
// random keys of the same shape. Integers are crafted by inverting the hash of eight bytes,
// so that they share the bits that choose a slot and a partition; byte keys by cancelling the
// secret in XXH3's 16-byte mixing, so that they share the whole hash.
//
// CPU time (user + sys) of the engine's work on each set, the median of interleaved rounds,
// and the ratio of crafted to random keys. A default run should cost about 1x.
//
// Usage: hash_flood [rounds]   (default 5)

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dedup/engine/deferred_verdicts.h"
#include "dedup/engine/hash_engine.h"
#include "tests/dedup/crafted_keys.h"

namespace {

using zorvik::dedup::DeferredVerdicts;
using zorvik::dedup::HashEngine;
using zorvik::dedup::LineEngine;
using zorvik::dedup::LineHash;
using zorvik::dedup::testing::CraftedIntegers;

struct KeySet {
    const char* name;
    std::vector<std::string> lines;
};

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One job's engine work over the lines; CPU seconds.
double Run(const std::vector<std::string>& lines, const LineHash::Secret* known,
           const std::string& folder) {
    HashEngine engine(HashEngine::kDefaultMemoryBudget, folder);
    if (known != nullptr) engine.UseSecretForTesting(*known);
    const double start = CpuSeconds();
    if (!engine.Reset()) std::abort();
    std::uint64_t position = 0;
    std::uint64_t firstDeferred = UINT64_MAX;
    for (const std::string& line : lines) {
        const LineEngine::Verdict verdict = engine.KeepIfNew(line, position);
        if (verdict == LineEngine::Verdict::kError) std::abort();
        if (verdict == LineEngine::Verdict::kDeferred && firstDeferred == UINT64_MAX) {
            firstDeferred = position;
        }
        ++position;
    }
    if (firstDeferred != UINT64_MAX) {
        DeferredVerdicts verdicts;
        if (!verdicts.Cover(firstDeferred, position) || !engine.SettleDeferred(verdicts)) {
            std::abort();
        }
    }
    return CpuSeconds() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderName[] = "/tmp/hash-flood-XXXXXX";
    if (mkdtemp(folderName) == nullptr) return 1;
    const std::string folder = folderName;

    // A known secret of letters, so that crafted byte keys are plain text lines.
    LineHash::Secret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<unsigned char>('A' + (i * 7 + 3) % 26);
    }
    const LineHash known(secret);
    const CraftedIntegers crafting(secret);
    std::mt19937_64 random(20261216);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";

    const std::size_t sizes[] = {20000, 40000, 80000};
    constexpr std::size_t kKnownUpTo = 40000;  // quadratic: larger sets take minutes
    std::printf("%-8s %-16s %14s %14s %14s %10s\n", "lines", "keys", "known secret s", "default s",
                "random keys s", "ratio");
    for (const std::size_t n : sizes) {
        KeySet randomIntegers{"integers", {}};
        KeySet craftedIntegers{"crafted integers", {}};
        KeySet randomText{"text", {}};
        KeySet craftedText{"crafted text", {}};
        for (std::size_t k = 0; k < n; ++k) {
            randomIntegers.lines.push_back(std::to_string(static_cast<std::int64_t>(random())));
            // One slot and one partition: the low 24 bits and the top 6 of the hash are fixed.
            const std::uint64_t hash = (std::uint64_t{0x2A} << 58) | (k + 1) << 24 | 0x5A5A5A;
            const std::int64_t value = crafting.HashingTo(hash);
            if (known.Integer(value) != hash) {
                std::fprintf(stderr, "crafting integers failed: another XXH3?\n");
                return 1;
            }
            craftedIntegers.lines.push_back(std::to_string(value));
            std::string text(32, 'x');
            for (char& c : text) c = letters[random() % letters.size()];
            randomText.lines.push_back(text);
            // Bytes 0-7 and 16-23 equal to the secret's: each 16-byte product is zero.
            char free[17];
            std::snprintf(free, sizeof free, "%016zx", k);
            std::string crafted(reinterpret_cast<const char*>(&secret[0]), 8);
            crafted.append(free, 8);
            crafted.append(reinterpret_cast<const char*>(&secret[16]), 8);
            crafted.append(free + 8, 8);
            if (known.Bytes(crafted) !=
                known.Bytes(craftedText.lines.empty() ? crafted : craftedText.lines.front())) {
                std::fprintf(stderr, "crafting text failed: another XXH3?\n");
                return 1;
            }
            craftedText.lines.push_back(crafted);
        }
        const KeySet* sets[] = {&randomIntegers, &craftedIntegers, &randomText, &craftedText};
        std::vector<double> knownTimes[4];
        std::vector<double> defaultTimes[4];
        for (int round = 0; round < rounds; ++round) {
            for (int s = 0; s < 4; ++s) {
                defaultTimes[s].push_back(Run(sets[s]->lines, nullptr, folder));
                if (n <= kKnownUpTo) knownTimes[s].push_back(Run(sets[s]->lines, &secret, folder));
            }
        }
        for (int s = 0; s < 4; ++s) {
            const double base = Median(defaultTimes[s - s % 2]);
            const double median = Median(defaultTimes[s]);
            char knownText[32] = "-";
            if (!knownTimes[s].empty()) {
                std::snprintf(knownText, sizeof knownText, "%.3f", Median(knownTimes[s]));
            }
            std::printf("%-8zu %-16s %14s %14.3f %14.3f %9.2fx\n", n, sets[s]->name, knownText,
                        median, base, base > 0 ? median / base : 0.0);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
