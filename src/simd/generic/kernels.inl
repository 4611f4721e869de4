// The kernels of one instruction set and its Kernels object, from the
// generic code. Included last by the set's file, inside its namespace (and
// its target region, where it has one), after bits.inl and the set's chunk
// type, which supplies Chunk, countBits, lowestBitOr64, packSixteen,
// compactChunk, kCompactsInRegisters and kJoinsOnMasks; the set's file has
// included generic/includes.h.

namespace {  // internal: the compiler sees every caller and inlines freely
#include "simd/generic/whitespace.inl"
#include "simd/generic/markup.inl"
#include "simd/generic/fused.inl"
#include "simd/generic/body.inl"
}  // namespace

const MarkupKernels kMarkupKernels = {classifyMarkup, packKept};

const Kernels kKernels = {
    copyPlain<Scan::Head>,
    copyPlain<Scan::Strip>,
    join<false>,
    join<true>,
    findHyphen,
    scanWhitespace,
    {fusedHead<WhitespaceMode::CollapseSpaces>, fusedHead<WhitespaceMode::DropTabs>,
     fusedHead<WhitespaceMode::CollapseSpacesDropTabs>},
    {
        {fusedBody<WhitespaceMode::CollapseSpaces, BodyMode::StripComments>,
         fusedBody<WhitespaceMode::CollapseSpaces, BodyMode::JoinLines>,
         fusedBody<WhitespaceMode::CollapseSpaces, BodyMode::StripCommentsJoinLines>},
        {fusedBody<WhitespaceMode::DropTabs, BodyMode::StripComments>,
         fusedBody<WhitespaceMode::DropTabs, BodyMode::JoinLines>,
         fusedBody<WhitespaceMode::DropTabs, BodyMode::StripCommentsJoinLines>},
        {fusedBody<WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripComments>,
         fusedBody<WhitespaceMode::CollapseSpacesDropTabs, BodyMode::JoinLines>,
         fusedBody<WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines>},
    },
    &kMarkupKernels,
};
