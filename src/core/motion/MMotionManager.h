#pragma once
// The host side of every motion player.
//
// MMotionManager keeps the registry of loaded motion documents: each document is registered once
// by file id with a reference count, the textures of its sources are created through the host
// when it is first registered and released (in ascending source-name order) with its last
// release, and players look clips up by chara and motion name and resolve source icons through
// it. It also is the abstract host interface of the players: texture creation and release,
// drawing the collected draw list, the frame delta, random numbers, the screen capture, icon
// lookup and a lock. The motion plane of a script layer (MMotionLayer) implements it.
//
// Ownership: documents are not owned; whoever registers one keeps it alive until its last
// release. Threads: registration and the chara operations run on the main thread; FindMotion,
// ResolveSourceIcon and the layer-id pool are also used by players stepped on worker threads,
// which is why taking and giving back a layer id runs between Lock and Unlock (the host provides
// the mutex).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBValueRef.h"

struct MMotionDrawItem;

// The result of a source-icon lookup. Slot -2 is the host's screen capture.
struct MMotionSourceIcon {
    int32_t textureSlot = -1;
    int32_t attr = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    float originX = 0.0f;
    float originY = 0.0f;
};

// A source of a loaded document: its "icon" object and the texture slot the host gave its
// "texture".
struct MMotionSourceRecord {
    PSBValueRef icon;
    int32_t textureSlot = -1;
};

// One registered document.
struct MMotionFileRecord {
    int32_t id = 0;
    int32_t referenceCount = 0;
    const PSBObject* document = nullptr;
    // Set when the document was registered with shared ownership: players that set up one of
    // its clips share it, so the document outlives its registration while they use it.
    std::shared_ptr<const PSBObject> owner;
    std::map<std::string, MMotionSourceRecord> sources;
    // Chara name -> chara object; renaming and removing act here, never on the document.
    std::map<std::string, PSBValueRef> charas;
    // The root "sourceIconRenameMap", null when absent.
    PSBValueRef sourceIconRenameMap;
};

class MMotionManager {
public:
    // Also builds the process-wide default mesh control grid the first time.
    MMotionManager();
    MMotionManager(const MMotionManager&) = delete;
    MMotionManager& operator=(const MMotionManager&) = delete;
    // Frees the records without releasing their textures: the host's own destructor does that.
    virtual ~MMotionManager();

    // Host operations, in the order players know them.
    virtual int32_t CreateTexture(const PSBValueRef& texture) = 0;
    // The slots of the textures of every source of a document, in order, each as CreateTexture
    // makes it; a host that makes textures counts what they leave blank for the document as a
    // whole, before any is made.
    virtual std::vector<int32_t> CreateTextures(const std::vector<PSBValueRef>& textures);
    virtual void ReleaseTexture(int32_t slot) = 0;
    virtual void DrawList() = 0;
    // Ground correction of layers with "groundCorrection"; nothing here.
    virtual void CorrectGround(float* /*a*/, float* /*position*/, float* /*c*/, int32_t* /*groundTarget*/) {}
    virtual float GetFrameDelta() = 0;
    // A float in [0, 1).
    virtual float Random01() = 0;
    virtual void RequestScreenCapture() {}
    virtual bool IsScreenCaptureReady() { return false; }
    virtual void GetScreenSource(MMotionSourceIcon* /*out*/) {}
    // Looks icon `icon` of source `source` up, first in `file` (a document root; null for none),
    // then in every document in load order, through each document's "sourceIconRenameMap".
    // False, with `out` untouched, when no document has it.
    virtual bool ResolveSourceIcon(const char* source, const char* icon, MMotionSourceIcon* out,
                                   const PSBValueRef& file);
    virtual void Lock() {}
    virtual void Unlock() {}

    // Registers a document and returns its file id. A document already registered gains a
    // reference and keeps its id. The "id", "spec" and "version" checks never refuse a document;
    // missing required keys are fatal.
    int32_t LoadMotionFile(const PSBObject* document);
    // The same with shared ownership of the document (see MMotionFileRecord::owner).
    int32_t LoadMotionFile(std::shared_ptr<const PSBObject> document);
    // The shared owner of a registered document; null when it was registered without one or is
    // not registered.
    std::shared_ptr<const PSBObject> SharedDocument(const PSBObject* document) const;
    // Drops one reference; the last one releases the sources' textures and the record. An
    // unknown id does nothing.
    void ReleaseMotionFile(int32_t id);

    // The chara names of a document in ascending order; false for an unknown id.
    bool GetCharaNameList(int32_t id, std::vector<std::string>* out) const;
    // Forgets a chara of a document; false only for an unknown id.
    bool RemoveChara(int32_t id, const std::string& name);
    // Moves a chara to a free name; false (nothing changed) for an unknown id, a missing `from`
    // or a taken `to`.
    bool RenameChara(int32_t id, const std::string& from, const std::string& to);

    // The clip of `motion` in chara `chara`, first in the preferred document (a document root;
    // null for none), then in the others in load order. False with a null clip when none has it.
    bool FindMotion(const char* chara, const char* motion, PSBValueRef* clip, const PSBValueRef& preferredFile) const;
    // The texts of the clip's "referenceProjectFileList" (required); empty when no clip matches.
    void GetReferenceProjectFileList(const std::string& chara, const std::string& motion,
                                     std::vector<std::string>* out) const;

    // A document with "id" "motion" and a "version" whose float value is exactly 3.03.
    static bool IsMotionArchive(const PSBObject* document);
    // The root "screenSize": width, height, originX, originY (all required).
    static void ReadScreenSize(const PSBObject* document, float out[4]);
    // The root "stereovisionProfile": fov, f_level, len_disp, dist_e2d, dist_eye, eye_angle_ltd.
    static void ReadStereovisionProfile(const PSBObject* document, float out[6]);

    // The layer-id pool: ids given back are reused last-in first-out, under the host's lock.
    int32_t TakeLayerId();
    void GiveBackLayerId(int32_t id);

    const std::vector<MMotionFileRecord>& Files() const { return m_files; }
    std::vector<MMotionDrawItem*>& DrawItems() { return m_drawList; }

    // Added to a player's angle when a selector clip chooses its motion.
    float selectorAngleOffset = 0.0f;
    // Set by the script layer for both planes and read back by it.
    bool coordinateAlignment = false;
    // z times this factor is added to a layer's y by the mesh and stream passes.
    float depthOffsetFactor = 0.0f;

protected:
    MMotionFileRecord* FindRecord(int32_t id);
    const MMotionFileRecord* FindRecord(int32_t id) const;
    MMotionFileRecord* FindRecordOf(const PSBObject* document);

private:
    std::vector<MMotionFileRecord> m_files;
    std::vector<MMotionDrawItem*> m_drawList;
    int32_t m_nextFileId = 0;
    int32_t m_nextLayerId = 1;
    std::vector<int32_t> m_releasedLayerIds;
};
