// Reading speed of PSB documents.
//
// A generated document of about 50 MB (a motion-like tree of objects, lists,
// numbers and strings, plus resource data) is opened and fully walked; in the
// same run its bytes are read from a file into memory and copied in memory,
// the references the walk is measured against. "per_value" is the time per
// value of the document (7.6 million in the value-dense one, argument 0) for
// open, walk, open + walk and the copy alike. Key lookup in an object of
// 10,000 keys is compared with std::map and std::unordered_map.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"

namespace {

// Deterministic generator.
struct Lcg {
    uint32_t state = 1;
    uint32_t Next() { return state = state * 1664525u + 1013904223u; }
};

// `resourceShare` of the bytes are resource data; the rest is the value tree.
std::vector<uint8_t> MakeDocument(size_t targetBytes, double resourceShare)
{
    static const char* kEasings[] = {"linear", "in", "out", "inout", "step", "bezier", "hold", "spring"};
    Lcg rng;
    PSBWriterValue root;
    root.Member("name").SetString("bench");
    PSBWriterValue& layers = root.Member("layers");
    const size_t treeBytes = static_cast<size_t>(targetBytes * (1.0 - resourceShare));
    const size_t resourceBytes = targetBytes - treeBytes;
    // About 117 bytes of encoded values per frame.
    const size_t frames = treeBytes / 117;
    const size_t framesPerLayer = 200;
    for (size_t f = 0; f < frames; f += framesPerLayer) {
        PSBWriterValue& layer = layers.Append();
        char label[32];
        std::snprintf(label, sizeof label, "layer%zu", f / framesPerLayer);
        layer.Member("label").SetString(label);
        layer.Member("visible").SetBool(rng.Next() & 1);
        PSBWriterValue& keys = layer.Member("frames");
        for (size_t k = 0; k < framesPerLayer; ++k) {
            PSBWriterValue& frame = keys.Append();
            frame.Member("time").SetInt(static_cast<int32_t>(f + k));
            frame.Member("x").SetFloat(static_cast<float>(rng.Next() % 100000) / 7.0f);
            frame.Member("y").SetFloat(static_cast<float>(rng.Next() % 100000) / 3.0f);
            frame.Member("opacity").SetInt(static_cast<int32_t>(rng.Next() % 256));
            frame.Member("easing").SetString(kEasings[rng.Next() % 8]);
            frame.Member("stamp").SetLong((int64_t(1) << 40) + rng.Next());
            frame.Member("weight").SetDouble(rng.Next() / 3.0);
            PSBWriterValue& mesh = frame.Member("mesh");
            for (int p = 0; p < 8; ++p)
                mesh.Append().SetFloat(static_cast<float>(rng.Next() % 1000) - 500.0f);
        }
    }
    PSBWriterValue& images = root.Member("images");
    std::vector<uint8_t> pixels(1 << 20);
    for (size_t made = 0; made < resourceBytes; made += pixels.size()) {
        for (auto& b : pixels)
            b = static_cast<uint8_t>(rng.Next() >> 24);
        images.Append().SetResource(pixels.data(), pixels.size());
    }
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return bytes;
}

// Touches every value: kind, scalar contents, string bytes, resource sizes.
// Scalars are read in the container's loop; only containers recurse.

// The walk the engine's loaders make: PSBChildren::ForEach decodes each child's
// offset, type byte and scalar once.
void Walk(const PSBValueRef& container, uint64_t& sum)
{
    container.Children().ForEach([&sum](const PSBChild& child) {
        switch (child.kind) {
        case kPSBKindNull: break;
        case kPSBKindBool: sum += child.boolean; break;
        case kPSBKindInt: sum += static_cast<uint64_t>(child.integer); break;
        case kPSBKindFloat: sum += static_cast<uint64_t>(child.ToFloat()); break;
        case kPSBKindString: sum += static_cast<uint8_t>(child.text[0]); break;
        case kPSBKindResource: sum += child.resourceSize; break;
        default: Walk(child.value, sum); break;
        }
    });
}

// The same walk through the cursor accessors (At, then Kind, then a To*),
// which read each child's type byte again: the reference the visitor is
// measured against.
inline bool ReadScalar(const PSBValueRef& v, PSBValueKind kind, uint64_t& sum)
{
    switch (kind) {
    case kPSBKindNull: return true;
    case kPSBKindBool: sum += v.ToBool(); return true;
    case kPSBKindInt: sum += static_cast<uint64_t>(v.ToInt64()); return true;
    case kPSBKindFloat: sum += static_cast<uint64_t>(v.ToFloat()); return true;
    case kPSBKindString: sum += static_cast<uint8_t>(v.ToString()[0]); return true;
    case kPSBKindResource: sum += v.ResourceSize(); return true;
    default: return false;
    }
}

void WalkByAccessors(const PSBValueRef& v, uint64_t& sum)
{
    const PSBChildren children = v.Children();
    const uint32_t count = children.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const PSBValueRef child = children.At(i);
        if (!ReadScalar(child, child.Kind(), sum))
            WalkByAccessors(child, sum);
    }
}

// Values of the document: the root and every value below it.
uint64_t CountValues(const PSBValueRef& container)
{
    uint64_t values = 0;
    container.Children().ForEach([&values](const PSBChild& child) {
        values += child.kind == kPSBKindList || child.kind == kPSBKindObject ? CountValues(child.value) : 1;
    });
    return values + 1;
}

uint64_t CountValues(const std::vector<uint8_t>& bytes)
{
    PSBObject document(bytes.data(), bytes.size(), kPSBBorrowed);
    return CountValues(document.Root());
}

// Time per value of the document as a counter ("per_value", in seconds).
void ReportPerValue(benchmark::State& state, uint64_t values)
{
    state.counters["per_value"] =
        benchmark::Counter(double(values), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Fixture {
    std::vector<uint8_t> bytes;
    std::string path;
    uint64_t values = 0;

    explicit Fixture(double resourceShare, const char* name)
    {
        bytes = MakeDocument(50u << 20, resourceShare);
        values = CountValues(bytes);
        path = std::string("/tmp/orvek_psb_bench_") + name + "_" + std::to_string(getpid()) + ".psb";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~Fixture() { std::remove(path.c_str()); }
};

Fixture& Document(int which)
{
    static Fixture tree(0.0, "tree");
    static Fixture mixed(0.5, "mixed");
    return which == 0 ? tree : mixed;
}

void BM_ReadFileIntoMemory(benchmark::State& state)
{
    Fixture& doc = Document(state.range(0));
    std::vector<uint8_t> buffer(doc.bytes.size());
    for (auto _ : state) {
        const int fd = open(doc.path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(doc.bytes.size()));
}

void BM_CopyBytes(benchmark::State& state)
{
    Fixture& doc = Document(state.range(0));
    std::vector<uint8_t> buffer(doc.bytes.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), doc.bytes.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    ReportPerValue(state, doc.values);
    state.SetBytesProcessed(state.iterations() * int64_t(doc.bytes.size()));
}

void BM_OpenAndWalk(benchmark::State& state)
{
    Fixture& doc = Document(state.range(0));
    for (auto _ : state) {
        PSBObject document(doc.bytes.data(), doc.bytes.size(), kPSBBorrowed);
        uint64_t sum = 0;
        Walk(document.Root(), sum);
        benchmark::DoNotOptimize(sum);
    }
    ReportPerValue(state, doc.values);
    state.SetBytesProcessed(state.iterations() * int64_t(doc.bytes.size()));
}

void BM_OpenOnly(benchmark::State& state)
{
    Fixture& doc = Document(state.range(0));
    for (auto _ : state) {
        PSBObject document(doc.bytes.data(), doc.bytes.size(), kPSBBorrowed);
        benchmark::DoNotOptimize(document.IsValid());
    }
    ReportPerValue(state, doc.values);
    state.SetBytesProcessed(state.iterations() * int64_t(doc.bytes.size()));
}

template <class WalkFunction>
void WalkOnly(benchmark::State& state, WalkFunction walk)
{
    Fixture& doc = Document(state.range(0));
    PSBObject document(doc.bytes.data(), doc.bytes.size(), kPSBBorrowed);
    for (auto _ : state) {
        uint64_t sum = 0;
        walk(document.Root(), sum);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["values"] = double(doc.values);
    state.counters["bytes"] = double(doc.bytes.size());
    ReportPerValue(state, doc.values);
    state.SetBytesProcessed(state.iterations() * int64_t(doc.bytes.size()));
}

void BM_WalkOnly(benchmark::State& state) { WalkOnly(state, Walk); }
void BM_WalkByAccessors(benchmark::State& state) { WalkOnly(state, WalkByAccessors); }

// Key lookup in an object of 10,000 keys, looked up in a scrambled order.
struct KeyFixture {
    std::vector<std::string> keys;
    std::vector<uint8_t> bytes;
    std::unique_ptr<PSBObject> document;
    std::map<std::string, int> ordered;
    std::unordered_map<std::string, int> hashed;

    KeyFixture()
    {
        PSBWriterValue root;
        for (int i = 0; i < 10000; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "key_%05d_%x", i, i * 2654435761u);
            keys.push_back(key);
            root.Member(key).SetInt(i);
            ordered[key] = i;
            hashed[key] = i;
        }
        PSBWriter().WriteToBytes(&bytes, root);
        document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed);
        Lcg rng;
        for (size_t i = keys.size(); i > 1; --i)
            std::swap(keys[i - 1], keys[rng.Next() % i]);
    }
};

KeyFixture& Keys()
{
    static KeyFixture fixture;
    return fixture;
}

void BM_FindKey10000(benchmark::State& state)
{
    KeyFixture& f = Keys();
    const PSBValueRef root = f.document->Root();
    size_t i = 0;
    for (auto _ : state) {
        PSBValueRef member;
        benchmark::DoNotOptimize(root.FindKey(f.keys[i].c_str(), &member));
        benchmark::DoNotOptimize(member.ToInt());
        i = (i + 1) % f.keys.size();
    }
}

void BM_StdMapFind10000(benchmark::State& state)
{
    KeyFixture& f = Keys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.ordered.find(f.keys[i])->second);
        i = (i + 1) % f.keys.size();
    }
}

void BM_UnorderedMapFind10000(benchmark::State& state)
{
    KeyFixture& f = Keys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.hashed.find(f.keys[i])->second);
        i = (i + 1) % f.keys.size();
    }
}

// Argument 0: a pure value tree; 1: half resource data.
BENCHMARK(BM_ReadFileIntoMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkByAccessors)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKey10000);
BENCHMARK(BM_StdMapFind10000);
BENCHMARK(BM_UnorderedMapFind10000);

} // namespace
