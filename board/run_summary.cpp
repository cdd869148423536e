// The run summary: a min/max pyramid with means and squared deviations, grown row by row.
#include "run_summary.h"

// Builds block statistics as rows arrive and folds them together on request. append gathers rows
// in pending_ and hands each full block to push, which joins completed pairs level by level;
// foldBlocks climbs the same levels to cover a stretch with few blocks. A block's index gives its
// rows, so blocks must be pushed in row order.
void ChannelStats::merge(const ChannelStats &other)
{
    if (other.count == 0)
        return;
    if (count == 0) {
        *this = other;
        return;
    }
    const double n = double(count + other.count);
    const double delta = other.mean - mean;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    mean += delta * (double(other.count) / n);
    // Uses both old counts, so count changes last. Merging {1, 3} (mean 2, m2 2) with {5, 7} (mean
    // 6, m2 2) gives 2 + 2 + 16 * (2 * 2 / 4) = 20 around the mean 4.
    m2 += other.m2 + delta * delta * (double(count) * double(other.count) / n);
    count += other.count;
}

void RunSummary::append(const Values &values)
{
    const qsizetype whole = qsizetype(levels_.empty() ? 0 : levels_[0].size());
    // After 70 rows there are 2 whole blocks, so the next row goes to slot 70 - 64 = 6.
    const qsizetype inBlock = rows_ - whole * block_rows;
    pending_[std::size_t(inBlock)] = values;
    ++rows_;
    if (inBlock + 1 < block_rows)
        return;
    // A finished block: its mean and deviations in two passes over its own rows.
    Block block;
    for (int c = 0; c < channels; ++c) {
        double low = pending_[0][c];
        double high = low;
        double sum = 0.0;
        for (const Values &row : pending_) {
            low = std::min(low, row[c]);
            high = std::max(high, row[c]);
            sum += row[c];
        }
        const double mean = sum / double(block_rows);
        double m2 = 0.0;
        for (const Values &row : pending_)
            m2 += (row[c] - mean) * (row[c] - mean);
        block.min[c] = low;
        block.max[c] = high;
        block.mean[c] = mean;
        block.m2[c] = m2;
    }
    push(0, block);
}

void RunSummary::push(std::size_t level, const Block &block)
{
    if (levels_.size() <= level)
        levels_.resize(level + 1);
    std::deque<Block> &blocks = levels_[level];
    blocks.push_back(block);
    // An odd count leaves the new block waiting for its partner.
    if (blocks.size() % 2 != 0)
        return;
    // Two halves of equal size make the block above.
    const Block &a = blocks[blocks.size() - 2];
    const Block &b = blocks.back();
    const double half = double(block_rows << level);
    Block both;
    for (int c = 0; c < channels; ++c) {
        const double delta = b.mean[c] - a.mean[c];
        both.min[c] = std::min(a.min[c], b.min[c]);
        both.max[c] = std::max(a.max[c], b.max[c]);
        both.mean[c] = a.mean[c] + delta / 2;
        // For equal halves, merge's count product over the total, half * half / (2 * half),
        // shrinks to half / 2.
        both.m2[c] = a.m2[c] + b.m2[c] + delta * delta * half / 2;
    }
    // Comes last because the call may resize levels_ and leave `blocks`, `a` and `b` dangling.
    push(level + 1, both);
}

void RunSummary::clear()
{
    // pending_ can keep its old rows: with rows_ at 0, append overwrites it from slot 0.
    rows_ = 0;
    levels_.clear();
}

std::size_t RunSummary::memory_bytes() const
{
    std::size_t blocks = 0;
    for (const std::deque<Block> &level : levels_)
        blocks += level.size();
    return sizeof(*this) + blocks * sizeof(Block);
}

void RunSummary::foldBlocks(qsizetype first, qsizetype last, Stats &stats, bool moments) const
{
    const auto take = [&](std::size_t level, qsizetype index) {
        const Block &block = levels_[level][std::size_t(index)];
        for (int c = 0; c < channels; ++c) {
            if (!moments) {
                stats[c].count += block_rows << level;
                stats[c].min = std::min(stats[c].min, block.min[c]);
                stats[c].max = std::max(stats[c].max, block.max[c]);
                continue;
            }
            ChannelStats part;
            part.count = block_rows << level;
            part.min = block.min[c];
            part.max = block.max[c];
            part.mean = block.mean[c];
            part.m2 = block.m2[c];
            stats[c].merge(part);
        }
    };
    // Bottom up: an odd block at either end belongs to no pair inside the stretch.
    for (std::size_t level = 0; first < last; ++level) {
        // Blocks [3, 8) take block 3, leaving [4, 8); that halves to [2, 4), then [1, 2), where
        // block 1 of level 2 covers finest blocks 4 to 7.
        if (first % 2 != 0)
            take(level, first++);
        if (last % 2 != 0)
            take(level, --last);
        first /= 2;
        last /= 2;
    }
}
