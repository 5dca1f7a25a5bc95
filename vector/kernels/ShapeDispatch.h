#pragma once
// Choice of the shape kernel of one build by the record's type.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include <cstdint>
#include <type_traits>

namespace hvvl
{
namespace HV_ISA_NS
{

template <std::uint32_t T>
using ShapeTypeTag = std::integral_constant<std::uint32_t, T>;

// Calls run(ShapeTypeTag<type>{}) for the types 0 to 10; any other value
// (read as unsigned, so negative ones too) calls nothing.
template <typename Run>
void dispatchShapeType (std::uint32_t type, Run&& run)
{
    switch (type)
    {
        case 0: run (ShapeTypeTag<0> {}); break;
        case 1: run (ShapeTypeTag<1> {}); break;
        case 2: run (ShapeTypeTag<2> {}); break;
        case 3: run (ShapeTypeTag<3> {}); break;
        case 4: run (ShapeTypeTag<4> {}); break;
        case 5: run (ShapeTypeTag<5> {}); break;
        case 6: run (ShapeTypeTag<6> {}); break;
        case 7: run (ShapeTypeTag<7> {}); break;
        case 8: run (ShapeTypeTag<8> {}); break;
        case 9: run (ShapeTypeTag<9> {}); break;
        case 10: run (ShapeTypeTag<10> {}); break;
        default: break; // unknown shape: arrays untouched
    }
}

} // namespace HV_ISA_NS
} // namespace hvvl
