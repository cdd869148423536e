#pragma once

#include <QtGlobal>

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

// What a stretch of rows holds on one channel. Mean and spread are kept as a mean and a sum of
// squared deviations, merged by Chan's rule: a spread far smaller than the values keeps its
// digits, which plain sums of squares lose over a long run.
struct ChannelStats
{
    qint64 count = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double mean = 0.0;
    double m2 = 0.0; // sum of squared deviations from the mean

    void add(double value)
    {
        ++count;
        min = std::min(min, value);
        max = std::max(max, value);
        const double delta = value - mean;
        mean += delta / double(count);
        m2 += delta * (value - mean);
    }
    void merge(const ChannelStats &other);

    double sum() const { return mean * double(count); }
    double sum_of_squares() const { return m2 + mean * mean * double(count); }
    // The spread of the rows themselves (divided by their count), 0 for a single row.
    double stddev() const { return count > 0 ? std::sqrt(std::max(0.0, m2 / double(count))) : 0.0; }
    double peak_to_peak() const { return max - min; }
};

// The run summary: for every power-of-two block of rows from `block_rows` up, the minimum,
// maximum, mean and squared deviations of each channel, built as rows arrive. A question about
// any stretch of rows combines O(log n) blocks and reads the at most 2 * `block_rows` rows at
// its two ends from the rows themselves, which the caller keeps anyway: blocks of fewer rows
// would cost more memory than the rows.
class RunSummary
{
public:
    static constexpr int channels = 4;
    static constexpr qsizetype block_rows = 32;
    using Values = std::array<double, channels>;
    using Stats = std::array<ChannelStats, channels>;

    void append(const Values &values);
    void clear();
    qsizetype rows() const { return rows_; }
    // Bytes held, for the memory a long run costs.
    std::size_t memory_bytes() const;

    // Rows [first, last) of every channel. `rows(i)` gives row i's values as they were appended;
    // it is asked only for rows of the blocks that the stretch cuts.
    template <class Rows> Stats stats(qsizetype first, qsizetype last, const Rows &rows) const
    {
        return query<true>(first, last, rows);
    }
    // The same with only count, min and max, which is all a curve needs.
    template <class Rows> Stats extremes(qsizetype first, qsizetype last, const Rows &rows) const
    {
        return query<false>(first, last, rows);
    }

private:
    struct Block
    {
        std::array<double, channels> min, max, mean, m2;
    };

    template <bool moments, class Rows>
    Stats query(qsizetype first, qsizetype last, const Rows &rows) const
    {
        Stats stats;
        first = std::max<qsizetype>(first, 0);
        last = std::min(last, rows_);
        if (first >= last)
            return stats;
        const qsizetype whole = qsizetype(levels_.empty() ? 0 : levels_[0].size());
        const qsizetype firstBlock = (first + block_rows - 1) / block_rows;
        const qsizetype lastBlock = std::min(last / block_rows, whole);
        const auto scan = [&](qsizetype from, qsizetype to) {
            for (qsizetype r = from; r < to; ++r) {
                const Values values = r >= whole * block_rows
                                          ? pending_[std::size_t(r - whole * block_rows)]
                                          : rows(r);
                for (int c = 0; c < channels; ++c) {
                    if constexpr (moments) {
                        stats[c].add(values[c]);
                    } else {
                        ++stats[c].count;
                        stats[c].min = std::min(stats[c].min, values[c]);
                        stats[c].max = std::max(stats[c].max, values[c]);
                    }
                }
            }
        };
        if (firstBlock >= lastBlock) {
            scan(first, last);
            return stats;
        }
        scan(first, firstBlock * block_rows);
        foldBlocks(firstBlock, lastBlock, stats, moments);
        scan(lastBlock * block_rows, last);
        return stats;
    }
    // Adds the whole blocks [first, last) of the finest level.
    void foldBlocks(qsizetype first, qsizetype last, Stats &stats, bool moments) const;
    void push(std::size_t level, const Block &block);

    qsizetype rows_ = 0;
    // levels_[L] holds the blocks of block_rows << L rows, in row order; each level but the
    // finest is made of pairs of the one below, so it has half as many.
    std::vector<std::deque<Block>> levels_;
    // The rows of the finest block that is not whole yet.
    std::array<Values, block_rows> pending_{};
};
