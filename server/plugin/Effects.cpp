#include "Effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrune::demo
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    float decibelsToGain (double decibels)
    {
        return (float) std::pow (10.0, decibels / 20.0);
    }

    /** A fixed gain. */
    class Gain : public Effect
    {
    public:
        explicit Gain (double decibels) : gain (decibelsToGain (decibels)) {}

        void prepare (double, int) override {}

        void process (float* const* channels, int numChannels, int numSamples) override
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    channels[c][i] *= gain;
        }

    private:
        float gain;
    };

    /** A one-pole (topology-preserving) split at a corner frequency into a low and a
        high band, each with its own gain: a tilt, a high cut (high gain 0) or a low
        cut (low gain 0). The low band is exactly zero at Nyquist, the high band at DC. */
    class Split : public Effect
    {
    public:
        Split (double cornerHz, float lowGainIn, float highGainIn)
            : corner (cornerHz), lowGain (lowGainIn), highGain (highGainIn) {}

        void prepare (double sampleRate, int numChannels) override
        {
            auto g = std::tan (pi * std::min (corner, 0.49 * sampleRate) / sampleRate);
            coefficient = (float) (g / (1.0 + g));
            state.assign ((size_t) numChannels, 0.0f);
        }

        void process (float* const* channels, int numChannels, int numSamples) override
        {
            for (int c = 0; c < numChannels && c < (int) state.size(); ++c)
            {
                auto s = state[(size_t) c];

                for (int i = 0; i < numSamples; ++i)
                {
                    auto x = channels[c][i];
                    auto v = (x - s) * coefficient;
                    auto low = v + s;
                    s = low + v;
                    channels[c][i] = lowGain * low + highGain * (x - low);
                }

                state[(size_t) c] = s;
            }
        }

    private:
        double corner;
        float lowGain, highGain, coefficient = 0.0f;
        std::vector<float> state;
    };

    /** A feed-forward compressor with a peak detector linked across the channels:
        above the threshold the level rises by 1/ratio of the input's rise. */
    class Compressor : public Effect
    {
    public:
        Compressor (double thresholdDb, double ratioIn, double attackMs, double releaseMs)
            : threshold (thresholdDb), ratio (ratioIn), attackTime (attackMs), releaseTime (releaseMs) {}

        void prepare (double sampleRate, int) override
        {
            attack = (float) std::exp (-1000.0 / (attackTime * sampleRate));
            release = (float) std::exp (-1000.0 / (releaseTime * sampleRate));
            envelope = 0.0f;
        }

        void process (float* const* channels, int numChannels, int numSamples) override
        {
            for (int i = 0; i < numSamples; ++i)
            {
                float peak = 0.0f;

                for (int c = 0; c < numChannels; ++c)
                    peak = std::max (peak, std::abs (channels[c][i]));

                auto coefficient = peak > envelope ? attack : release;
                envelope = coefficient * envelope + (1.0f - coefficient) * peak;

                auto over = envelope > 1.0e-9f ? 20.0 * std::log10 ((double) envelope) - threshold : -1.0;
                auto gain = over > 0.0 ? decibelsToGain (-over * (1.0 - 1.0 / ratio)) : 1.0f;

                for (int c = 0; c < numChannels; ++c)
                    channels[c][i] *= gain;
            }
        }

    private:
        double threshold, ratio, attackTime, releaseTime;
        float attack = 0.0f, release = 0.0f, envelope = 0.0f;
    };

    /** A delay line: the input plus mix times the delayed signal, which itself
        feeds back. Without feedback one echo; with it a decaying train (a comb). */
    class Echo : public Effect
    {
    public:
        Echo (double delayMs, float feedbackIn, float mixIn)
            : delayTime (delayMs), feedback (feedbackIn), mix (mixIn) {}

        void prepare (double sampleRate, int numChannels) override
        {
            length = std::max (1, (int) std::lround (delayTime * sampleRate / 1000.0));
            lines.assign ((size_t) numChannels, std::vector<float> ((size_t) length, 0.0f));
            position = 0;
        }

        void process (float* const* channels, int numChannels, int numSamples) override
        {
            auto start = position;

            for (int c = 0; c < numChannels && c < (int) lines.size(); ++c)
            {
                auto& line = lines[(size_t) c];
                position = start;

                for (int i = 0; i < numSamples; ++i)
                {
                    auto x = channels[c][i];
                    auto delayed = line[(size_t) position];
                    line[(size_t) position] = x + feedback * delayed;
                    channels[c][i] = x + mix * delayed;

                    if (++position == length)
                        position = 0;
                }
            }
        }

        int tailSamples() const override
        {
            // Echoes until they fall below -60 dB.
            int echoes = 1;

            for (auto level = mix * feedback; level > 0.001f; level *= feedback)
                ++echoes;

            return echoes * length;
        }

    private:
        double delayTime;
        float feedback, mix;
        int length = 1, position = 0;
        std::vector<std::vector<float>> lines;
    };

    /** A hard clipper at a ceiling. */
    class Clipper : public Effect
    {
    public:
        explicit Clipper (double ceilingDb) : ceiling (decibelsToGain (ceilingDb)) {}

        void prepare (double, int) override {}

        void process (float* const* channels, int numChannels, int numSamples) override
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    channels[c][i] = std::clamp (channels[c][i], -ceiling, ceiling);
        }

    private:
        float ceiling;
    };
}

std::unique_ptr<Effect> makeEffect (std::string_view id)
{
    if (id == "kestrune-summit")  return std::make_unique<Gain> (-6.0206);                 // output trim, half the amplitude
    if (id == "kestrune-tilt")    return std::make_unique<Split> (1000.0, 0.5f, 2.0f);     // lows down 6 dB, highs up 6 dB
    if (id == "kestrune-lane")    return std::make_unique<Split> (2000.0, 1.0f, 0.0f);     // high cut
    if (id == "kestrune-press")   return std::make_unique<Compressor> (-20.0, 4.0, 1.0, 100.0);
    if (id == "bolvar-chant")     return std::make_unique<Split> (100.0, 0.0f, 1.0f);      // low cut
    if (id == "bolvar-clamp")     return std::make_unique<Compressor> (-10.0, 8.0, 1.0, 50.0);
    if (id == "bolvar-hall")      return std::make_unique<Echo> (50.0, 0.5f, 0.5f);        // a decaying comb
    if (id == "bolvar-echo")      return std::make_unique<Echo> (250.0, 0.0f, 0.5f);       // one echo
    if (id == "quillon-stack")    return std::make_unique<Clipper> (-6.0206);              // clips at half scale

    return {};
}

} // namespace kestrune::demo
