#include "mpa_synthesis.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "mpa_sink.h"

#if defined(__SSE2__)
#include <immintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#define MPA_AVX_WINDOW 1  // a wider windowing chosen at run time
#endif
#endif

namespace {

// 1 / (2 cos((2k + 1) pi / (2N))) for the stages of the fast transform.
struct DctConstants {
    float c64[16], c32[8], c16[4], c8[2], c4[1];
    DctConstants() {
        Fill(c64, 16, 64);
        Fill(c32, 8, 32);
        Fill(c16, 4, 16);
        Fill(c8, 2, 8);
        Fill(c4, 1, 4);
    }
    static void Fill(float* c, int count, int n) {
        for (int k = 0; k < count; ++k)
            c[k] = static_cast<float>(1.0 / (2.0 * std::cos((2 * k + 1) * M_PI / n)));
    }
    const float* For(int n) const {
        switch (n) {
            case 32: return c64;
            case 16: return c32;
            case 8: return c16;
            case 4: return c8;
            default: return c4;
        }
    }
};
const DctConstants kDct;

// The window by tap: entry 32t + j is the coefficient of tap t for output sample j.
struct TapWindow {
    alignas(32) float w[512];
    TapWindow() {
        for (int t = 0; t < 16; ++t)
            for (int j = 0; j < 32; ++j) w[32 * t + j] = kMpaSynthesisWindow[16 * j + t];
    }
};
const TapWindow kTapWindow;

// X[m] = sum over k of x[k] cos(m (2k + 1) pi / 2N), by halving (Lee).
template <int N>
inline void Dct(const float* x, float* out) {
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const float* c = kDct.For(N);
        float g[H], h[H], G[H], Hh[H];
        for (int k = 0; k < H; ++k) {
            g[k] = x[k] + x[N - 1 - k];
            h[k] = (x[k] - x[N - 1 - k]) * c[k];
        }
        Dct<H>(g, G);
        Dct<H>(h, Hh);
        for (int m = 0; m < H - 1; ++m) {
            out[2 * m] = G[m];
            out[2 * m + 1] = Hh[m] + Hh[m + 1];
        }
        out[N - 2] = G[H - 1];
        out[N - 1] = Hh[H - 1];
    }
}


#if defined(__SSE2__)
inline __m128 Rev(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
// [a1, a2, a3, b0]
inline __m128 Next(__m128 a, __m128 b) {
    const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
    return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));
}
// [a3, b0, b1, b2]
inline __m128 Prev(__m128 a, __m128 b) {
    const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
    return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));
}
// Recombines a transform of 4n values from its even part g and odd part h (n vectors
// each): out[2m] = g[m], out[2m + 1] = h[m] + h[m + 1], h[n] = 0.
template <int n>
inline void Recombine(const __m128* g, const __m128* h, __m128* out) {
    for (int i = 0; i < n; ++i) {
        const __m128 hs = _mm_add_ps(h[i], Next(h[i], i + 1 < n ? h[i + 1] : _mm_setzero_ps()));
        out[2 * i] = _mm_unpacklo_ps(g[i], hs);
        out[2 * i + 1] = _mm_unpackhi_ps(g[i], hs);
    }
}
// Four 4-point transforms, one per lane (the vectors hold x0, x1, x2, x3 of each).
inline void Dct4Lanes(__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c8a, __m128 c8b, __m128 c4) {
    const __m128 g0 = _mm_add_ps(x0, x3);
    const __m128 g1 = _mm_add_ps(x1, x2);
    const __m128 h0 = _mm_mul_ps(_mm_sub_ps(x0, x3), c8a);
    const __m128 h1 = _mm_mul_ps(_mm_sub_ps(x1, x2), c8b);
    const __m128 hb = _mm_mul_ps(_mm_sub_ps(h0, h1), c4);
    x0 = _mm_add_ps(g0, g1);
    x1 = _mm_add_ps(_mm_add_ps(h0, h1), hb);
    x2 = _mm_mul_ps(_mm_sub_ps(g0, g1), c4);
    x3 = hb;
}

// Dct<32> four values at a time: the same operations on the same values, in registers.
inline void Dct32Sse(const float* s, float* X) {
    const DctConstants& c = kDct;
    __m128 a[8];
    for (int i = 0; i < 8; ++i) a[i] = _mm_load_ps(s + 4 * i);
    __m128 g[4], h[4];
    for (int i = 0; i < 4; ++i) {
        const __m128 r = Rev(a[7 - i]);
        g[i] = _mm_add_ps(a[i], r);
        h[i] = _mm_mul_ps(_mm_sub_ps(a[i], r), _mm_loadu_ps(c.c64 + 4 * i));
    }
    // 16-point stage on g and h: q = [gg0 gg1 gh0 gh1 hg0 hg1 hh0 hh1]
    __m128 q[8];
    const __m128 c32a = _mm_loadu_ps(c.c32), c32b = _mm_loadu_ps(c.c32 + 4);
    for (int half = 0; half < 2; ++half) {
        const __m128* x = half == 0 ? g : h;
        const __m128 r3 = Rev(x[3]), r2 = Rev(x[2]);
        q[4 * half + 0] = _mm_add_ps(x[0], r3);
        q[4 * half + 1] = _mm_add_ps(x[1], r2);
        q[4 * half + 2] = _mm_mul_ps(_mm_sub_ps(x[0], r3), c32a);
        q[4 * half + 3] = _mm_mul_ps(_mm_sub_ps(x[1], r2), c32b);
    }
    // 8-point stage: each pair (q[2i], q[2i+1]) gives an even and an odd 4-point input.
    const __m128 c16 = _mm_loadu_ps(c.c16);
    __m128 p[8];
    for (int i = 0; i < 4; ++i) {
        const __m128 r = Rev(q[2 * i + 1]);
        p[2 * i] = _mm_add_ps(q[2 * i], r);
        p[2 * i + 1] = _mm_mul_ps(_mm_sub_ps(q[2 * i], r), c16);
    }
    const __m128 c8a = _mm_set1_ps(c.c8[0]), c8b = _mm_set1_ps(c.c8[1]), c4 = _mm_set1_ps(c.c4[0]);
    for (int i = 0; i < 8; i += 4) {
        _MM_TRANSPOSE4_PS(p[i], p[i + 1], p[i + 2], p[i + 3]);
        Dct4Lanes(p[i], p[i + 1], p[i + 2], p[i + 3], c8a, c8b, c4);
        _MM_TRANSPOSE4_PS(p[i], p[i + 1], p[i + 2], p[i + 3]);
    }
    // Back up: 8-point transforms (2 vectors each), 16-point (4), 32-point (8).
    __m128 e8[4][2];
    for (int i = 0; i < 4; ++i) Recombine<1>(&p[2 * i], &p[2 * i + 1], e8[i]);
    __m128 e16[2][4];
    Recombine<2>(e8[0], e8[1], e16[0]);
    Recombine<2>(e8[2], e8[3], e16[1]);
    __m128 out[8];
    Recombine<4>(e16[0], e16[1], out);
    for (int i = 0; i < 8; ++i) _mm_store_ps(X + 4 * i, out[i]);
}
#endif

[[maybe_unused]] inline int16_t ToPcm(float x) {
    if (x >= 32767.0f) return 32767;
    if (x > -32768.0f) return static_cast<int16_t>(static_cast<int>(x));
    return -32768;  // also NaN
}

}  // namespace

MpaPolyphaseSynthesis::MpaPolyphaseSynthesis(int channel_, float scale_) : channel(channel_), scale(scale_) {
    Reset();
}

void MpaPolyphaseSynthesis::Reset() {
    std::memset(v, 0, sizeof(v));
    std::memset(samples, 0, sizeof(samples));
    current = v[0];
    write_pos = 15;
}

void MpaPolyphaseSynthesis::DctIntoV() {
    alignas(16) float X[32];
#if defined(__SSE2__)
    Dct32Sse(samples, X);
#else
    Dct<32>(samples, X);
#endif
    StoreV(X);
}

void MpaPolyphaseSynthesis::StoreV(const float* X) {
    // Column write_pos of both buffers: V[0..31] into `current`, V[32..63] into the other.
    float* cur = Column(current);
    float* other = Column(Other());
#if defined(__SSE2__)
    // cur = X[16..31], 0, -X[31..17]; other = -X[16..1], -X[0..15]. With r[i] the
    // negated reverse of X[4i..4i+3]: cur[16..31] and other[0..15] are r shifted by one.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 x[8], r[8];
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_load_ps(X + 4 * i);
        r[i] = _mm_xor_ps(Rev(x[i]), sign);
    }
    for (int i = 0; i < 4; ++i) {
        _mm_store_ps(cur + 4 * i, x[4 + i]);
        _mm_store_ps(other + 16 + 4 * i, _mm_xor_ps(x[i], sign));
        _mm_store_ps(cur + 16 + 4 * i, Prev(i == 0 ? _mm_setzero_ps() : r[8 - i], r[7 - i]));
        _mm_store_ps(other + 4 * i, Prev(r[4 - i], r[3 - i]));
    }
#else
    for (int j = 0; j < 16; ++j) cur[j] = X[16 + j];
    cur[16] = 0.0f;
    for (int j = 17; j < 32; ++j) cur[j] = -X[48 - j];
    for (int j = 0; j < 16; ++j) other[j] = -X[16 - j];
    other[16] = -X[0];
    for (int j = 17; j < 32; ++j) other[j] = -X[j - 16];
#endif
}

namespace {

// u[j] = sum over taps t of W[16j + t] * V(row j, column (p - t) mod 16), taps in order;
// every lane adds in the same order, so the variants give the same sums.
void WindowSums(const float* v, int p, float* u) {
#if defined(__SSE2__)
    __m128 acc[8];
    for (int i = 0; i < 8; ++i) acc[i] = _mm_setzero_ps();
    for (int t = 0; t < 16; ++t) {
        const float* vc = v + 32 * ((p - t) & 15);
        const float* wt = kTapWindow.w + 32 * t;
        for (int i = 0; i < 8; ++i)
            acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(_mm_load_ps(wt + 4 * i), _mm_load_ps(vc + 4 * i)));
    }
    for (int i = 0; i < 8; ++i) _mm_store_ps(u + 4 * i, acc[i]);
#else
    for (int j = 0; j < 32; ++j) u[j] = 0.0f;
    for (int t = 0; t < 16; ++t) {
        const float* vc = v + 32 * ((p - t) & 15);
        const float* wt = kTapWindow.w + 32 * t;
        for (int j = 0; j < 32; ++j) u[j] += wt[j] * vc[j];
    }
#endif
}

#if defined(MPA_AVX_WINDOW)
// WindowSums of `count` filters at once (their sums are independent, so the additions
// of one overlap those of the other).
template <int count>
__attribute__((target("avx"))) inline void WindowSumsAvxN(const float* const* v, const int* p, float* const* u) {
    __m256 acc[count][4];
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < 4; ++i) acc[f][i] = _mm256_setzero_ps();
    for (int t = 0; t < 16; ++t) {
        const float* wt = kTapWindow.w + 32 * t;
        for (int f = 0; f < count; ++f) {
            const float* vc = v[f] + 32 * ((p[f] - t) & 15);
            for (int i = 0; i < 4; ++i)
                acc[f][i] = _mm256_add_ps(acc[f][i], _mm256_mul_ps(_mm256_load_ps(wt + 8 * i), _mm256_load_ps(vc + 8 * i)));
        }
    }
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < 4; ++i) _mm256_store_ps(u[f] + 8 * i, acc[f][i]);
}
__attribute__((target("avx"))) void WindowSumsAvx(const float* v, int p, float* u) {
    WindowSumsAvxN<1>(&v, &p, &u);
}
__attribute__((target("avx"))) void WindowSumsPairAvx(const float* v0, int p0, float* u0, const float* v1, int p1,
                                                      float* u1) {
    const float* v[2] = {v0, v1};
    const int p[2] = {p0, p1};
    float* u[2] = {u0, u1};
    WindowSumsAvxN<2>(v, p, u);
}
const bool kHasAvx = __builtin_cpu_supports("avx");

// Dct32Sse of two inputs at once: the low 128-bit lane of every vector holds the first
// input's values, the high lane the second's (AVX shuffles stay within lanes).
#define MPA_AVX __attribute__((target("avx"), always_inline)) inline
MPA_AVX __m256 Rev8(__m256 v) { return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
MPA_AVX __m256 Next8(__m256 a, __m256 b) {
    const __m256 t = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
    return _mm256_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));
}
MPA_AVX __m256 Both(const float* c) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c)); }
template <int n>
MPA_AVX void Recombine8(const __m256* g, const __m256* h, __m256* out) {
    for (int i = 0; i < n; ++i) {
        const __m256 hs = _mm256_add_ps(h[i], Next8(h[i], i + 1 < n ? h[i + 1] : _mm256_setzero_ps()));
        out[2 * i] = _mm256_unpacklo_ps(g[i], hs);
        out[2 * i + 1] = _mm256_unpackhi_ps(g[i], hs);
    }
}
MPA_AVX void Transpose8(__m256& a, __m256& b, __m256& c, __m256& d) {
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
MPA_AVX void Dct4Lanes8(__m256& x0, __m256& x1, __m256& x2, __m256& x3, __m256 c8a, __m256 c8b, __m256 c4) {
    const __m256 g0 = _mm256_add_ps(x0, x3);
    const __m256 g1 = _mm256_add_ps(x1, x2);
    const __m256 h0 = _mm256_mul_ps(_mm256_sub_ps(x0, x3), c8a);
    const __m256 h1 = _mm256_mul_ps(_mm256_sub_ps(x1, x2), c8b);
    const __m256 hb = _mm256_mul_ps(_mm256_sub_ps(h0, h1), c4);
    x0 = _mm256_add_ps(g0, g1);
    x1 = _mm256_add_ps(_mm256_add_ps(h0, h1), hb);
    x2 = _mm256_mul_ps(_mm256_sub_ps(g0, g1), c4);
    x3 = hb;
}
MPA_AVX __m256 Prev8(__m256 a, __m256 b) {
    const __m256 t = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
    return _mm256_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));
}
MPA_AVX void StoreHalves(float* p0, float* p1, __m256 v) {
    _mm_store_ps(p0, _mm256_castps256_ps128(v));
    _mm_store_ps(p1, _mm256_extractf128_ps(v, 1));
}
// ... and MpaPolyphaseSynthesis::StoreV of both results: into the columns cur0 and
// other0 of the first filter's V buffers and cur1 and other1 of the second's.
__attribute__((target("avx"))) void Dct32PairAvx(const float* s0, const float* s1, float* cur0, float* other0,
                                                 float* cur1, float* other1) {
    const DctConstants& c = kDct;
    __m256 a[8];
    for (int i = 0; i < 8; ++i)
        a[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(s0 + 4 * i)), _mm_load_ps(s1 + 4 * i), 1);
    __m256 g[4], h[4];
    for (int i = 0; i < 4; ++i) {
        const __m256 r = Rev8(a[7 - i]);
        g[i] = _mm256_add_ps(a[i], r);
        h[i] = _mm256_mul_ps(_mm256_sub_ps(a[i], r), Both(c.c64 + 4 * i));
    }
    __m256 q[8];
    const __m256 c32a = Both(c.c32), c32b = Both(c.c32 + 4);
    for (int half = 0; half < 2; ++half) {
        const __m256* x = half == 0 ? g : h;
        const __m256 r3 = Rev8(x[3]), r2 = Rev8(x[2]);
        q[4 * half + 0] = _mm256_add_ps(x[0], r3);
        q[4 * half + 1] = _mm256_add_ps(x[1], r2);
        q[4 * half + 2] = _mm256_mul_ps(_mm256_sub_ps(x[0], r3), c32a);
        q[4 * half + 3] = _mm256_mul_ps(_mm256_sub_ps(x[1], r2), c32b);
    }
    const __m256 c16 = Both(c.c16);
    __m256 p[8];
    for (int i = 0; i < 4; ++i) {
        const __m256 r = Rev8(q[2 * i + 1]);
        p[2 * i] = _mm256_add_ps(q[2 * i], r);
        p[2 * i + 1] = _mm256_mul_ps(_mm256_sub_ps(q[2 * i], r), c16);
    }
    const __m256 c8a = _mm256_set1_ps(c.c8[0]), c8b = _mm256_set1_ps(c.c8[1]), c4 = _mm256_set1_ps(c.c4[0]);
    for (int i = 0; i < 8; i += 4) {
        Transpose8(p[i], p[i + 1], p[i + 2], p[i + 3]);
        Dct4Lanes8(p[i], p[i + 1], p[i + 2], p[i + 3], c8a, c8b, c4);
        Transpose8(p[i], p[i + 1], p[i + 2], p[i + 3]);
    }
    __m256 e8[4][2];
    for (int i = 0; i < 4; ++i) Recombine8<1>(&p[2 * i], &p[2 * i + 1], e8[i]);
    __m256 e16[2][4];
    Recombine8<2>(e8[0], e8[1], e16[0]);
    Recombine8<2>(e8[2], e8[3], e16[1]);
    __m256 out[8];
    Recombine8<4>(e16[0], e16[1], out);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_xor_ps(Rev8(out[i]), sign);
    for (int i = 0; i < 4; ++i) {
        StoreHalves(cur0 + 4 * i, cur1 + 4 * i, out[4 + i]);
        StoreHalves(other0 + 16 + 4 * i, other1 + 16 + 4 * i, _mm256_xor_ps(out[i], sign));
        StoreHalves(cur0 + 16 + 4 * i, cur1 + 16 + 4 * i, Prev8(i == 0 ? _mm256_setzero_ps() : r[8 - i], r[7 - i]));
        StoreHalves(other0 + 4 * i, other1 + 4 * i, Prev8(r[4 - i], r[3 - i]));
    }
}
#undef MPA_AVX
#endif

}  // namespace

namespace {

// Scales and clips the window sums of one step and gives them to the sink.
void PutPcm(const float* u, float scale, int channel, MpaSampleSink* sink) {
    alignas(16) int16_t pcm[32];
#if defined(__SSE2__)
    const __m128 vscale = _mm_set1_ps(scale);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    for (int j = 0; j < 32; j += 8) {
        // min/max give 32767 for NaN, like the clip of a value past the top
        const __m128 x0 = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_load_ps(u + j), vscale), hi), lo);
        const __m128 x1 = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_load_ps(u + j + 4), vscale), hi), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(pcm + j),
                        _mm_packs_epi32(_mm_cvttps_epi32(x0), _mm_cvttps_epi32(x1)));
    }
#else
    for (int j = 0; j < 32; ++j) pcm[j] = ToPcm(u[j] * scale);
#endif
    sink->PutSamples(channel, pcm);
}

}  // namespace

void MpaPolyphaseSynthesis::WindowToPcm(MpaSampleSink* sink) {
    alignas(32) float u[32];
#if defined(MPA_AVX_WINDOW)
    if (kHasAvx)
        WindowSumsAvx(current, write_pos, u);
    else
#endif
        WindowSums(current, write_pos, u);
    PutPcm(u, scale, channel, sink);
}

void MpaPolyphaseSynthesis::Advance() {
    write_pos = (write_pos + 1) & 15;
    current = current == v[0] ? v[1] : v[0];
    std::memset(samples, 0, sizeof(samples));
}

void MpaPolyphaseSynthesis::ProduceSamples(MpaSampleSink* sink) {
    DctIntoV();
    WindowToPcm(sink);
    Advance();
}

void MpaPolyphaseSynthesis::ProducePair(MpaPolyphaseSynthesis* a, MpaPolyphaseSynthesis* b, const float* in_a,
                                        const float* in_b, MpaSampleSink* sink) {
#if defined(MPA_AVX_WINDOW)
    if (kHasAvx) {
        Dct32PairAvx(in_a, in_b, a->Column(a->current), a->Column(a->Other()), b->Column(b->current),
                     b->Column(b->Other()));
        alignas(32) float ua[32], ub[32];
        WindowSumsPairAvx(a->current, a->write_pos, ua, b->current, b->write_pos, ub);
        PutPcm(ua, a->scale, a->channel, sink);
        PutPcm(ub, b->scale, b->channel, sink);
        for (MpaPolyphaseSynthesis* f : {a, b}) {
            f->write_pos = (f->write_pos + 1) & 15;
            f->current = f->Other();
        }
        return;
    }
#endif
    for (auto [f, in] : {std::pair{a, in_a}, std::pair{b, in_b}}) {
        alignas(16) float keep[32];
        std::memcpy(keep, f->samples, sizeof keep);
        if (in != f->samples) std::memcpy(f->samples, in, sizeof f->samples);
        f->ProduceSamples(sink);
        std::memcpy(f->samples, keep, sizeof keep);
    }
}
