/*
 * Loads motion documents into reference-counted file records, answers lookups against them, and
 * hands out layer ids. Each record maps source names to an icon object and a texture slot, and
 * chara names to their object values. Motion and source-icon lookups search a preferred file first
 * when one is given, then the other records in load order, and the first hit wins. Every
 * LoadMotionFile must be matched by a ReleaseMotionFile with the returned id. The last release
 * frees the record's texture slots and drops the record.
 */
#include "src/core/motion/MMotionManager.h"

#include <algorithm>
#include <cstring>

#include "src/core/config/MAppSettings.h"
#include "src/core/motion/MMotionMesh.h"
#include "src/core/motion/MotionPSB.h"

namespace {
constexpr float kMotionFormatVersion = 3.03f;

// A value that is not a string never matches, so ToString is only called on strings.
bool IsText(const PSBValueRef& value, const char* text)
{
    return value.Kind() == kPSBKindString && std::strcmp(value.ToString(), text) == 0;
}

bool HasMotionId(const PSBValueRef& root)
{
    PSBValueRef id;
    return root.FindKey("id", &id) && IsText(id, "motion");
}

// A spec passes if it equals the platform spec, the spec in the app settings, or the literal
// "common". A non-string spec fails.
bool SpecMatches(const PSBValueRef& spec)
{
    if (spec.Kind() != kPSBKindString)
        return false;
    const char* text = spec.ToString();
    return PlatformSpec() == text || AppSettings().platformSpec == text || std::strcmp(text, "common") == 0;
}

// The spec and version checks of a motion document. A mismatch only makes "label" required: the
// document loads all the same.
void CheckSpecAndVersion(const PSBValueRef& root)
{
    if (!SpecMatches(root.GetKey("spec"))) {
        root.GetKey("label");
        return;
    }
    // A missing version takes the same path as a spec mismatch.
    PSBValueRef version;
    if (!root.FindKey("version", &version)) {
        root.GetKey("label");
        return;
    }
    // The difference is taken in single precision, so 3.03 plus 0.0001 is newer while 3.03
    // minus 0.0001 still counts as current.
    const float difference = version.ToFloat() - kMotionFormatVersion;
    // Example: version 3.02 gives a difference of about -0.01, outside the band, so "label"
    // becomes required.
    if (static_cast<double>(difference) < -0.0001 || static_cast<double>(difference) > 0.0001)
        root.GetKey("label");
}

// Only the document's root value identifies a file. A value from deeper inside the same document
// does not match.
bool IsFileRoot(const MMotionFileRecord& record, const PSBValueRef& file)
{
    return record.document == file.Document() && record.document->Root().Position() == file.Position();
}

// Renames source and icon through the record's map (the new names stay in force for the rest of
// the lookup), then finds the icon object.
bool LookupIcon(const MMotionFileRecord& record, std::string* source, std::string* icon, int32_t* slot,
                PSBValueRef* iconValue)
{
    // The map key is "source/icon", and the entry's items 0 and 1 are the new source and icon
    // names.
    PSBValueRef renamed;
    if (!record.sourceIconRenameMap.IsNull() && record.sourceIconRenameMap.FindKey(*source + "/" + *icon, &renamed)) {
        const char* newSource = MotionRequiredItem(renamed, 0, "sourceIconRenameMap").ToString();
        const char* newIcon = MotionRequiredItem(renamed, 1, "sourceIconRenameMap").ToString();
        *source = newSource;
        *icon = newIcon;
    }
    auto found = record.sources.find(*source);
    // A missing source or icon returns false and leaves slot untouched.
    if (found == record.sources.end() || !found->second.icon.FindKey(*icon, iconValue))
        return false;
    *slot = found->second.textureSlot;
    return true;
}
} // namespace

MMotionManager::MMotionManager() { MotionBuildDefaultControlGrid(); }

MMotionManager::~MMotionManager() = default;

std::vector<int32_t> MMotionManager::CreateTextures(const std::vector<PSBValueRef>& textures)
{
    std::vector<int32_t> slots;
    slots.reserve(textures.size());
    for (const PSBValueRef& texture : textures)
        slots.push_back(CreateTexture(texture));
    return slots;
}

int32_t MMotionManager::LoadMotionFile(const PSBObject* document)
{
    const PSBValueRef root = document->Root();
    // The check runs before the reuse test, so it also happens when the same document is loaded
    // again.
    if (HasMotionId(root))
        CheckSpecAndVersion(root);

    // Loading the same document pointer again creates no new record. It only raises the count, so
    // each of these loads needs its own release.
    if (MMotionFileRecord* existing = FindRecordOf(document)) {
        ++existing->referenceCount;
        return existing->id;
    }

    MMotionFileRecord record;
    record.id = m_nextFileId++;
    record.referenceCount = 1;
    record.document = document;
    // Optional: when absent the map stays null and LookupIcon does no renaming.
    root.FindKey("sourceIconRenameMap", &record.sourceIconRenameMap);

    std::vector<std::string> names;
    const PSBValueRef sources = root.GetKey("source");
    sources.KeyNames(&names);
    std::vector<PSBValueRef> icons, textures;
    // Member i is taken to be the one named names[i]. All textures are created in one batch before
    // any source entry exists.
    for (uint32_t i = 0; i < names.size(); ++i) {
        const PSBValueRef source = sources.MemberAt(i, nullptr);
        icons.push_back(source.GetKey("icon"));
        textures.push_back(source.GetKey("texture"));
    }
    const std::vector<int32_t> slots = CreateTextures(textures);
    // Example: sources a and b give slots [s0, s1], so sources["a"].textureSlot is s0.
    for (uint32_t i = 0; i < names.size(); ++i) {
        MMotionSourceRecord entry;
        entry.icon = icons[i];
        entry.textureSlot = slots[i];
        record.sources[names[i]] = entry;
    }

    const PSBValueRef charas = root.GetKey("object");
    charas.KeyNames(&names);
    for (uint32_t i = 0; i < names.size(); ++i)
        record.charas[names[i]] = charas.MemberAt(i, nullptr);

    // Ids come from a counter that only grows, so a released id is not handed to a later file.
    m_files.push_back(std::move(record));
    return m_files.back().id;
}

int32_t MMotionManager::LoadMotionFile(std::shared_ptr<const PSBObject> document)
{
    const int32_t id = LoadMotionFile(document.get());
    MMotionFileRecord* record = FindRecord(id);
    // Only the first shared load stores an owner. This includes a record first made from a raw
    // pointer, which gains its owner here. The owner keeps the document alive until the record is
    // erased.
    if (record && !record->owner)
        record->owner = std::move(document);
    return id;
}

// Null both for an unknown document and for one loaded only through a raw pointer.
std::shared_ptr<const PSBObject> MMotionManager::SharedDocument(const PSBObject* document) const
{
    for (const MMotionFileRecord& record : m_files)
        if (record.document == document)
            return record.owner;
    return nullptr;
}

void MMotionManager::ReleaseMotionFile(int32_t id)
{
    auto found = std::find_if(m_files.begin(), m_files.end(), [id](const auto& r) { return r.id == id; });
    // An unknown id is ignored, and any count above zero keeps the record.
    if (found == m_files.end() || --found->referenceCount > 0)
        return;
    for (const auto& [name, source] : found->sources)
        ReleaseTexture(source.textureSlot);
    m_files.erase(found);
}

bool MMotionManager::GetCharaNameList(int32_t id, std::vector<std::string>* out) const
{
    out->clear();
    const MMotionFileRecord* record = FindRecord(id);
    if (!record)
        return false;
    for (const auto& [name, chara] : record->charas)
        out->push_back(name);
    return true;
}

bool MMotionManager::RemoveChara(int32_t id, const std::string& name)
{
    MMotionFileRecord* record = FindRecord(id);
    if (!record)
        return false;
    // Erasing a name that is not present still returns true. Only an unknown file id fails.
    record->charas.erase(name);
    return true;
}

bool MMotionManager::RenameChara(int32_t id, const std::string& from, const std::string& to)
{
    MMotionFileRecord* record = FindRecord(id);
    if (!record)
        return false;
    auto source = record->charas.find(from);
    // This also fails when from equals to, because to is then already present.
    if (source == record->charas.end() || record->charas.count(to))
        return false;
    record->charas[to] = source->second;
    record->charas.erase(source);
    return true;
}

bool MMotionManager::FindMotion(const char* chara, const char* motion, PSBValueRef* clip,
                                const PSBValueRef& preferredFile) const
{
    auto lookIn = [&](const MMotionFileRecord& record) {
        auto found = record.charas.find(chara);
        // On a hit, FindKey writes the clip.
        return found != record.charas.end() && found->second.GetKey("motion").FindKey(motion, clip);
    };
    const bool preferred = !preferredFile.IsNull();
    // The preferred record is searched first, then every other record in load order. On total
    // failure the clip is reset to null.
    if (preferred) {
        for (const MMotionFileRecord& record : m_files)
            if (IsFileRoot(record, preferredFile) && lookIn(record))
                return true;
    }
    for (const MMotionFileRecord& record : m_files)
        if (!(preferred && IsFileRoot(record, preferredFile)) && lookIn(record))
            return true;
    *clip = PSBValueRef();
    return false;
}

bool MMotionManager::ResolveSourceIcon(const char* source, const char* icon, MMotionSourceIcon* out,
                                       const PSBValueRef& file)
{
    std::string sourceName = source;
    std::string iconName = icon;
    int32_t slot = -1;
    PSBValueRef iconValue;
    bool found = false;
    if (!file.IsNull()) {
        for (const MMotionFileRecord& record : m_files) {
            if (IsFileRoot(record, file)) {
                // Renamed names persist: if this record renames but lacks the icon, the fallback
                // below searches every record, this one included, with the new names.
                found = LookupIcon(record, &sourceName, &iconName, &slot, &iconValue);
                break;
            }
        }
    }
    for (size_t i = 0; !found && i < m_files.size(); ++i)
        found = LookupIcon(m_files[i], &sourceName, &iconName, &slot, &iconValue);
    if (!found)
        return false;

    PSBValueRef attr;
    out->textureSlot = slot;
    // attr is optional and defaults to 0. The other keys go through GetKey.
    out->attr = iconValue.FindKey("attr", &attr) ? attr.ToInt() : 0;
    out->originX = iconValue.GetKey("originX").ToFloat();
    out->originY = iconValue.GetKey("originY").ToFloat();
    out->left = iconValue.GetKey("left").ToInt();
    out->top = iconValue.GetKey("top").ToInt();
    out->width = iconValue.GetKey("width").ToInt();
    out->height = iconValue.GetKey("height").ToInt();
    return true;
}

void MMotionManager::GetReferenceProjectFileList(const std::string& chara, const std::string& motion,
                                                 std::vector<std::string>* out) const
{
    out->clear();
    PSBValueRef clip;
    // No preferred file, so records are searched purely in load order.
    if (!FindMotion(chara.c_str(), motion.c_str(), &clip, PSBValueRef()))
        return;
    const PSBValueRef list = clip.GetKey("referenceProjectFileList");
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count; ++i)
        out->push_back(list.Item(i).ToString());
}

bool MMotionManager::IsMotionArchive(const PSBObject* document)
{
    const PSBValueRef root = document->Root();
    PSBValueRef version;
    if (!HasMotionId(root) || !root.FindKey("version", &version))
        return false;
    const PSBValueKind kind = version.Kind();
    // Only int or float versions qualify, compared exactly with no tolerance.
    return (kind == kPSBKindInt || kind == kPSBKindFloat) && version.ToFloat() == kMotionFormatVersion;
}

void MMotionManager::ReadScreenSize(const PSBObject* document, float out[4])
{
    const PSBValueRef size = document->Root().GetKey("screenSize");
    // out receives width, height, originX and originY, in that order.
    static const char* const kKeys[] = {"width", "height", "originX", "originY"};
    for (int i = 0; i < 4; ++i)
        out[i] = size.GetKey(kKeys[i]).ToFloat();
}

void MMotionManager::ReadStereovisionProfile(const PSBObject* document, float out[6])
{
    const PSBValueRef profile = document->Root().GetKey("stereovisionProfile");
    static const char* const kKeys[] = {"fov", "f_level", "len_disp", "dist_e2d", "dist_eye", "eye_angle_ltd"};
    for (int i = 0; i < 6; ++i)
        out[i] = profile.GetKey(kKeys[i]).ToFloat();
}

int32_t MMotionManager::TakeLayerId()
{
    // Both the pool of released ids and the counter are changed under the lock. Released ids are
    // reused last-in first-out before the counter grows.
    Lock();
    int32_t id;
    if (!m_releasedLayerIds.empty()) {
        id = m_releasedLayerIds.back();
        m_releasedLayerIds.pop_back();
    } else {
        id = m_nextLayerId++;
    }
    Unlock();
    return id;
}

void MMotionManager::GiveBackLayerId(int32_t id)
{
    Lock();
    // This id becomes the next one TakeLayerId returns.
    m_releasedLayerIds.push_back(id);
    Unlock();
}

MMotionFileRecord* MMotionManager::FindRecord(int32_t id)
{
    for (MMotionFileRecord& record : m_files)
        if (record.id == id)
            return &record;
    return nullptr;
}

const MMotionFileRecord* MMotionManager::FindRecord(int32_t id) const
{
    // Reuses the non-const search. The record is only read through the returned const pointer.
    return const_cast<MMotionManager*>(this)->FindRecord(id);
}

MMotionFileRecord* MMotionManager::FindRecordOf(const PSBObject* document)
{
    // Matches by pointer identity, not by document contents.
    for (MMotionFileRecord& record : m_files)
        if (record.document == document)
            return &record;
    return nullptr;
}
