// The composition's entry: the layer section read, the layers prepared and
// their work estimated, the effects' planes made, then every band of the
// picture composed on the loader's threads and drawn into the bitmap.

#include "psd/layers/layer_compose.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/os/thread_count.h"
#include "platform/pixel_store.h"
#include "psd/colour/band_canvas.h"
#include "psd/decode/band_plan.h"
#include "psd/decode/band_workers.h"
#include "psd/layers/composition_estimate.h"
#include "psd/layers/composition_work.h"
#include "psd/layers/layer_channels.h"
#include "psd/layers/layer_composer.h"
#include "psd/layers/layer_preparation.h"
#include "psd/layers/layer_records.h"
#include "psd/layers/layer_tree.h"
#include "psd/layers/prepared_layer.h"

namespace composing {
namespace {

// Calls f on each channel of each of the section's prepared layers.
template <typename F>
void ForEachPreparedChannel(const LayerSectionInfo& section, const PreparedLayer* prepared, F f)
{
    for (std::size_t i = 0; i < section.layers.size(); ++i) {
        prepared[i].ForEachChannel(f);
    }
}

// Composes and draws one band as CComposer::ComposeBand does, telling why it
// failed: kNone when it was drawn.
LayerProblem ComposeBandTellingWhy(CComposer& composer, WorkerBuffers& worker, const CPixelStore& store,
                                   int band, const CBandsFinished& finished)
{
    try {
        return composer.ComposeBand(worker, store, band, finished) ? LayerProblem::kNone
                                                                    : LayerProblem::kDecoding;
    } catch (const std::bad_alloc&) {
        return LayerProblem::kMemory;
    } catch (...) {
        return LayerProblem::kDecoding;
    }
}

// How the bands failed, told by the workers as they fail: the first band's
// failure is the composition's, but for memory. A band that fails while
// another runs out, on rows that the other would have inflated or on its own
// account, fails on data that might well decode: the load ran out of memory
// whichever band failed first.
class CBandFailures {
   public:
    void Tell(LayerProblem why)
    {
        if (why == LayerProblem::kMemory) {
            m_outOfMemory.store(true);
        }
        int expected = static_cast<int>(LayerProblem::kNone);
        m_first.compare_exchange_strong(expected, static_cast<int>(why));
    }
    LayerProblem Problem() const
    {
        const LayerProblem problem =
            m_outOfMemory.load() ? LayerProblem::kMemory : static_cast<LayerProblem>(m_first.load());
        return problem == LayerProblem::kNone ? LayerProblem::kDecoding : problem;
    }

   private:
    std::atomic<int> m_first{static_cast<int>(LayerProblem::kNone)};
    std::atomic<bool> m_outOfMemory{false};
};

// Composes every band of the picture on up to `threads` workers and draws it
// through `store`, adding the work it took to `result`; the first band's
// failure is the composition's.
LayerProblem ComposeBands(CComposer& composer, const CPixelStore& store, const LayerSectionInfo& section,
                          const PreparedLayer* prepared, std::int32_t height, int threads,
                          LayerComposition& result)
{
    const CBandWorkers<WorkerBuffers> workers(std::min(threads, composer.Bands()),
                                              [&composer] { return composer.MakeWorker(); });
    if (workers.Count() == 0) {
        return LayerProblem::kMemory;
    }
    CBandFailures failures;
    // The channels whose reads may wait for other bands'.
    std::vector<const CLayerChannel*> streamed;
    ForEachPreparedChannel(section, prepared, [&streamed](const CLayerChannel& channel) {
        if (channel.Streamed()) {
            streamed.push_back(&channel);
        }
    });
    CBandsFinished finished(composer.Bands(), composer.BandRows(), height);
    const bool composed = RunBands(workers.Count(), composer.Bands(), [&](int worker, int band) {
        const LayerProblem why = ComposeBandTellingWhy(composer, workers[worker], store, band, finished);
        if (why != LayerProblem::kNone) {
            // The failure is told before any waiting worker is let go to
            // fail on its account: those waiting for rows that the failed
            // band would have inflated.
            failures.Tell(why);
            ForEachPreparedChannel(section, prepared, [](const CLayerChannel& channel) { channel.Abort(); });
        }
        // Whatever the band gave, the workers waiting in the bands below
        // look again at whether the rows they wait for can still come.
        if (finished.Finish(band)) {
            for (const CLayerChannel* channel : streamed) {
                channel->WakeWaiting();
            }
        }
        return why == LayerProblem::kNone;
    });
    for (int worker = 0; worker < workers.Count(); ++worker) {
        result.work += workers[worker].work;
    }
    std::uint64_t inflated = 0;
    ForEachPreparedChannel(section, prepared,
                           [&inflated](const CLayerChannel& channel) { inflated += channel.Inflated(); });
    result.work += InflateWork(inflated);
    return composed ? LayerProblem::kNone : failures.Problem();
}

void FillWhite(HDC dc, const PsdHeaderFields& header)
{
    const RECT whole = {0, 0, header.width, header.height};
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Makes the planes of every layer's shaped effects, on up to `threads`
// threads; false where a layer's shape would not decode.
bool BuildEffectPlanes(const CComposer& composer, const LayerSectionInfo& section, PreparedLayer* prepared,
                       int threads, std::uint64_t& work)
{
    std::vector<std::unique_ptr<WorkerBuffers>> workers;
    for (std::size_t i = 0; i < section.layers.size(); ++i) {
        PreparedLayer& layer = prepared[i];
        if (layer.shaped == nullptr || layer.shapeSource == nullptr) {
            continue;
        }
        if (!composer.ReadShape(workers, threads, *layer.shapeSource, *layer.shaped)) {
            return false;
        }
        work += layer.shaped->BuildWork(Pixels(layer.shaped->ShapeRect(layer.area)));
        layer.shaped->Build(threads);
        layer.shapeSource.reset();
    }
    return true;
}

LayerProblem ComposeInto(const CLayerBytes& file, std::uint64_t sectionOffset, const PsdHeaderFields& header,
                         const ColourTableBlock& colourData, HBITMAP bitmap, int threads,
                         std::uint8_t* coverage, std::int32_t globalAngle, LayerComposition& result)
{
    LayerSectionInfo section;
    LayerProblem problem = ReadLayerSection(file, sectionOffset, section);
    if (problem != LayerProblem::kNone) {
        return problem;
    }
    result.layers = static_cast<int>(section.layers.size());
    if (section.layers.empty()) {
        return LayerProblem::kNone;
    }
    result.workBound = CompositionWorkBound(static_cast<std::uint64_t>(std::max(0, header.width)) *
                                                static_cast<std::uint64_t>(std::max(0, header.height)),
                                            file.Size());
    ModeRules rules;
    if (!RulesOf(header, colourData, rules) || header.width <= 0 || header.height <= 0) {
        return LayerProblem::kColourMode;
    }
    LayerNode tree;
    problem = BuildLayerTree(section, tree);
    if (problem != LayerProblem::kNone) {
        return problem;
    }
    // One level for each group, and one for a clipping group inside the deepest.
    const int depth = IsolatedGroupDepth(tree, section) + 1;
    section.Charge(static_cast<std::int64_t>(section.layers.size() * sizeof(PreparedLayer)));
    const auto prepared = std::make_unique<PreparedLayer[]>(section.layers.size());
    std::uint64_t prepareWork = 0;
    problem = Prepare(file, header, rules, globalAngle, section, tree, prepared.get(), result.workBound,
                      prepareWork);
    result.work += prepareWork;
    if (problem != LayerProblem::kNone) {
        return problem;
    }

    CComposer composer(file, header, colourData, rules, section, tree, prepared.get(), depth);
    composer.SetCoverageOut(coverage);
    if (EstimatedWork(tree, section, prepared.get(), header, composer.Bands()) + static_cast<double>(prepareWork) >
        static_cast<double>(result.workBound)) {
        return LayerProblem::kTooMuchWork;  // refused before it starts
    }
    threads = std::min(threads, kMaxThreads);
    if (!BuildEffectPlanes(composer, section, prepared.get(), threads, result.work)) {
        return LayerProblem::kDecoding;
    }
    composer.SetBands(PlanBands(header.height, composer.BandRows(), threads));
    {
        const CBandCanvas canvas(bitmap);
        const CPixelStore& store = canvas.Store();
        if (!store.StoresDirectly()) {
            threads = 1;  // GDI's SetPixel, one thread at a time
        }
        problem = ComposeBands(composer, store, section, prepared.get(), header.height, threads, result);
        if (problem != LayerProblem::kNone) {
            FillWhite(canvas.Dc(), header);
        }
    }
    return problem;
}

}  // namespace
}  // namespace composing

LayerComposition ComposeLayers(const CLayerBytes& file, std::uint64_t sectionOffset,
                               const PsdHeaderFields& header, const ColourTableBlock& colourData,
                               HBITMAP bitmap, int threads, std::uint8_t* coverage, std::int32_t globalAngle)
{
    LayerComposition result;
    try {
        result.problem = composing::ComposeInto(file, sectionOffset, header, colourData, bitmap,
                                                std::max(1, threads), coverage, globalAngle, result);
    } catch (const std::bad_alloc&) {
        result.problem = LayerProblem::kMemory;
    }
    result.drawn = result.problem == LayerProblem::kNone && result.layers > 0;
    return result;
}
