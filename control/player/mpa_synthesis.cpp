#include "mpa_synthesis.h"

#include <cmath>
#include <cstring>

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
    alignas(16) float w[512];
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
    // Column write_pos of both buffers: V[0..31] into `current`, V[32..63] into the other.
    float* cur = current + 32 * write_pos;
    float* other = (current == v[0] ? v[1] : v[0]) + 32 * write_pos;
    for (int j = 0; j < 16; ++j) cur[j] = X[16 + j];
    cur[16] = 0.0f;
    for (int j = 17; j < 32; ++j) cur[j] = -X[48 - j];
    for (int j = 0; j < 16; ++j) other[j] = -X[16 - j];
    other[16] = -X[0];
    for (int j = 17; j < 32; ++j) other[j] = -X[j - 16];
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
__attribute__((target("avx"))) void WindowSumsAvx(const float* v, int p, float* u) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    for (int t = 0; t < 16; ++t) {
        const float* vc = v + 32 * ((p - t) & 15);
        const float* wt = kTapWindow.w + 32 * t;
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(wt), _mm256_loadu_ps(vc)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(wt + 8), _mm256_loadu_ps(vc + 8)));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(wt + 16), _mm256_loadu_ps(vc + 16)));
        a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(wt + 24), _mm256_loadu_ps(vc + 24)));
    }
    _mm256_storeu_ps(u, a0);
    _mm256_storeu_ps(u + 8, a1);
    _mm256_storeu_ps(u + 16, a2);
    _mm256_storeu_ps(u + 24, a3);
}
const bool kHasAvx = __builtin_cpu_supports("avx");
#endif

}  // namespace

void MpaPolyphaseSynthesis::WindowToPcm(MpaSampleSink* sink) {
    alignas(32) float u[32];
#if defined(MPA_AVX_WINDOW)
    if (kHasAvx)
        WindowSumsAvx(current, write_pos, u);
    else
#endif
        WindowSums(current, write_pos, u);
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

void MpaPolyphaseSynthesis::ProduceSamples(MpaSampleSink* sink) {
    DctIntoV();
    WindowToPcm(sink);
    write_pos = (write_pos + 1) & 15;
    current = current == v[0] ? v[1] : v[0];
    std::memset(samples, 0, sizeof(samples));
}
