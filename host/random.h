#pragma once
// The generator's own pseudo-random numbers: xoshiro256** seeded through splitmix64. The
// standard library's distributions are not used because their output differs between library
// versions, and a demo practice must be the same for the same seed everywhere.
#include <cstdint>
#include <vector>

namespace host {

class Random {
public:
    explicit Random(std::uint64_t seed) {
        std::uint64_t x = seed;
        for (auto& s : state_) s = SplitMix(x);
    }

    std::uint64_t Next() {
        const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }

    // A whole number from lo to hi, both included (lo <= hi).
    int Between(int lo, int hi) {
        const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
        return static_cast<int>(lo + static_cast<std::int64_t>(Next() % span));
    }

    // A number in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

    // A number in [lo, hi) rounded to the given number of decimals.
    double Real(double lo, double hi, int decimals) {
        double v = lo + (hi - lo) * Unit();
        double scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        return static_cast<double>(static_cast<std::int64_t>(v * scale + 0.5)) / scale;
    }

    bool Chance(double p) { return Unit() < p; }

    template <typename T>
    const T& Pick(const std::vector<T>& items) { return items[Between(0, static_cast<int>(items.size()) - 1)]; }

    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) { return items[Between(0, static_cast<int>(N) - 1)]; }

    // A child stream, so that one patient's records do not depend on how many numbers another
    // patient used.
    Random Fork(std::uint64_t salt) { return Random(Next() ^ (salt * 0x9E3779B97F4A7C15ULL)); }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t SplitMix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t state_[4];
};

}  // namespace host
