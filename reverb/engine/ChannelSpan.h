#pragma once

namespace hvk
{

// One channel of a block handed to an effect: data and sample count.
struct ChannelSpan
{
    float* data = nullptr;
    int count = 0;
};

} // namespace hvk
