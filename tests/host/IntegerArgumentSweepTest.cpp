// Every integer argument of the script interface given a float past the integers: the engine
// itself (the sanitizer build, where a float converted to an integer it does not fit stops the
// program) runs a script generated from the script reference, which calls each constructor,
// method and function with an integer argument once for each of 1e12, -1e12, 2^31, infinity and
// NaN in each integer place, the other places given ordinary values. What a call answers or
// raises does not matter; the run must end with every call made and no sanitizer report.
#include "tests/host/EngineRunSupport.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One way to call something the reference lists: the expression that gives the function, what
// "this" is (an expression, or "" for a constructor call), and a type code for each argument.
struct Entry {
    std::string key;                // for the lines: "Class.method(form)"
    std::string owner;              // the class, or the heading of the functions
    std::string function;           // script expression
    std::string self;               // script expression, "" to call the function as a constructor
    std::vector<std::string> types; // a code per argument: a letter, or "C:Name" for a class
    bool takesInteger = false;
};

// How to make a value of each class whose members the sweep calls, for `this` and for arguments
// of that class. Documents come from the demo's data (see the prelude).
const std::map<std::string, std::string> kMakers = {
    {"AdvBackupSegment", "BackupManager().addSegment(Struct(::saveDoc), 4)"},
    {"AffineLayer", "AffineLayer()"},
    {"AffineMatrix", "AffineMatrix()"},
    {"BackupManager", "BackupManager()"},
    {"BackupSegment", "stillnotmanaf().addSegment(Struct(::saveDoc), 4)"},
    {"Binary", "Struct(::saveDoc).serialize()"},
    {"BitFlag", "BitFlag(8)"},
    {"Capture", "Capture(16, 16)"},
    {"Captured", "Captured(Capture(16, 16))"},
    {"Console", "Console(::KeptLayer(), SystemFont(1.0), 100, 20)"},
    {"EditDialog", "EditDialog()"},
    {"FileInfo", "FileInfo()"},
    {"FillRect", "FillRect(::KeptLayer())"},
    {"Font", "SystemFont(1.0)"},
    {"Image", "Image(::pictureDoc)"},
    {"Indicator", "Indicator(::KeptLayer(), SystemFont(1.0))"},
    {"Input", "InputHub().inputAt(0)"},
    {"Kinra", "::MakeKinra()"},
    {"Layer", "Layer()"},
    {"LayerBase", "Layer()"},
    {"LayerDraw", "LayerDraw(::KeptLayer(), Object())"},
    {"LayerFolder", "LayerFolder()"},
    {"LayerPicture", "LayerPicture(::KeptLayer(), Image(::pictureDoc))"},
    {"LayerRaster", "LayerRaster(::KeptLayer(), Image(::pictureDoc))"},
    {"LayerRawTex", "LayerRawTex(::KeptLayer(), 8, 8)"},
    {"LayerView", "Indicator(::KeptLayer(), SystemFont(1.0))"},
    {"Leaderboard", "Leaderboard()"},
    {"MedalSystem", "MedalSystem()"},
    {"Motion", "::MakeMotion()"},
    {"MotionLayerSetter", "::MakeMotion().getLayerSetter(\"plate\")"},
    {"Movie", "Movie()"},
    {"OnlineHelp", "OnlineHelp"},
    {"PSBObject", "::pictureDoc"},
    {"PSBValue", "::saveDoc.getRoot()"},
    {"Picture", "Picture(Image(::pictureDoc))"},
    {"Random", "Random(1)"},
    {"RawImage", "RawImage(8, 8)"},
    {"RawTex", "RawTex(8, 8)"},
    {"Region", "Region()"},
    {"Screen", "Screen(16, 16)"},
    {"Sound", "Sound"},
    {"Struct", "Struct(::saveDoc)"},
    {"StructValue", "Struct(::saveDoc).root"},
    {"System", "System"},
    {"TextRender", "TextRender(::KeptLayer())"},
    {"Thread", "Thread()"},
    {"Time", "Time"},
    {"WWW", "WWW()"},
    {"stillnotmanaf", "stillnotmanaf()"},
    // The script language's own functions and values.
    {"Global functions", "::getroottable()"},
    {"Base functions", "::getroottable()"},
    {"Math", "::getroottable()"},
    {"Errors and the call stack", "::getroottable()"},
    {"Text", "regexp(\"a\")"},
    {"Strings", "\"abc\""},
    {"Arrays", "[1, 2, 3]"},
};

// Arguments of a class that one owner needs of its own kind: a character is made of a character
// document, on a layer holding its motion.
const std::map<std::string, std::map<std::string, std::string>> kArgumentMakers = {
    {"Kinra", {{"Layer", "::CharaLayer()"}, {"PSBObject", "::charaDoc"}}},
};

// The type code of one documented argument ("width: integer", "image: RawImage = null", "...").
std::string TypeCode(const std::string& argument, bool& integer)
{
    const size_t colon = argument.find(':');
    if (colon == std::string::npos)
        return ""; // "..."
    std::string type = argument.substr(colon + 1);
    type = type.substr(0, type.find('='));
    type = std::regex_replace(type, std::regex("^ +| +$"), "");
    if (type.find("integer") != std::string::npos) {
        integer = true;
        return "i";
    }
    if (type == "float" || type == "number" || type.rfind("number", 0) == 0 || type.rfind("float", 0) == 0)
        return "f";
    if (type.rfind("string", 0) == 0)
        return "s";
    if (type == "bool")
        return "b";
    if (type.rfind("array", 0) == 0)
        return "a";
    if (type == "table")
        return "t";
    if (type == "function")
        return "F";
    const std::string first = type.substr(0, type.find(' '));
    if (kMakers.count(first))
        return "C:" + first;
    return "n";
}

// The argument codes of one form "(a: integer, b: float = 1.0)".
std::vector<std::string> FormTypes(const std::string& form, bool& integer)
{
    std::vector<std::string> types;
    std::stringstream in(form.substr(1, form.size() - 2));
    std::string argument;
    while (std::getline(in, argument, ',')) {
        if (std::string code = TypeCode(argument, integer); !code.empty())
            types.push_back(code);
    }
    return types;
}

// Headings of the reference whose rows are no class's members.
const std::set<std::string> kNoClass = {"Global functions",          "Base functions", "Math",  "Text",
                                        "Errors and the call stack", "Strings",        "Arrays"};
const std::set<std::string> kGlobals = {"Global functions", "Base functions", "Math", "Errors and the call stack"};

// Every constructor, method and function of the reference that takes an integer.
std::vector<Entry> IntegerEntries(const std::string& reference, std::set<std::string>& unmade)
{
    std::vector<Entry> entries;
    std::istringstream in(reference);
    std::string line, owner;
    bool ownerIsClass = false;
    const std::regex heading("^#{2,3} ([^(]+?)( \\(extends .*\\))?$");
    const std::regex row("^\\| `([^`]+)`( \\(static\\))? \\| (`[^|]*`) \\|");
    const std::regex form("`(\\([^`]*\\))`");
    const std::regex constructor("`([A-Za-z]+)(\\([^`]*\\))`");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            owner = m[1];
            ownerIsClass = line.rfind("### ", 0) == 0 && !kNoClass.count(owner);
            continue;
        }
        if (line.rfind("Scripts make one with", 0) == 0 && ownerIsClass) {
            const std::string sentence = line.substr(0, line.find(". "));
            for (auto it = std::sregex_iterator(sentence.begin(), sentence.end(), constructor);
                 it != std::sregex_iterator(); ++it) {
                Entry e;
                e.types = FormTypes((*it)[2], e.takesInteger);
                e.key = owner + (*it)[2].str();
                e.owner = owner;
                e.function = (*it)[1];
                if (e.takesInteger)
                    entries.push_back(e);
            }
            continue;
        }
        if (!std::regex_search(line, m, row) || owner.empty())
            continue;
        const std::string name = m[1], forms = m[3];
        const bool isStatic = m[2].matched;
        for (auto it = std::sregex_iterator(forms.begin(), forms.end(), form); it != std::sregex_iterator(); ++it) {
            Entry e;
            e.types = FormTypes((*it)[1], e.takesInteger);
            if (!e.takesInteger)
                continue;
            const bool global = kGlobals.count(owner) > 0;
            if (!kMakers.count(owner)) {
                unmade.insert(owner);
                continue;
            }
            e.key = owner + "." + name + (*it)[1].str();
            e.owner = owner;
            e.self = global || isStatic ? (global ? "::getroottable()" : owner) : "MAKE";
            e.function = global         ? "::getroottable()[\"" + name + "\"]"
                         : ownerIsClass ? owner + "[\"" + name + "\"]"
                                        : "(" + kMakers.at(owner) + ")[\"" + name + "\"]";
            if (e.self == "MAKE")
                e.self = kMakers.at(owner);
            entries.push_back(e);
        }
    }
    return entries;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// The script: the demo's documents loaded, the makers, then one sweep line per entry.
std::string SweepScript(const std::vector<Entry>& entries)
{
    std::string script = R"(
function Load(name) {
    local r = Resource();
    r.loadRaw(name);
    while (r.getLoading())
        wait(0);
    return r.find(name);
}
::pictureDoc <- Load("image/demo_picture.psb");
::saveDoc <- Load("data/demo_save.psb");
::charaDoc <- Load("motion/demo_chara.psb");
::charaMotionDoc <- Load("motion/demo_chara_motion.psb");
::motionDoc <- Load("motion/demo_motion.psb");
// The characters and motions made stay, for what is taken from them (a layer setter).
::kept <- [];
// Objects on a layer are live only as long as it is.
function KeptLayer() {
    local layer = Layer();
    ::kept.append(layer);
    return layer;
}
function CharaLayer() {
    local layer = Layer();
    layer.registerMotionResource(::charaMotionDoc);
    ::kept.append(layer);
    return layer;
}
function MakeKinra() {
    local kinra = Kinra(CharaLayer(), ::charaDoc);
    ::kept.append(kinra);
    return kinra;
}
function MakeMotion() {
    local layer = Layer();
    layer.registerMotionResource(::motionDoc);
    local motion = Motion(layer);
    motion.setChara("emblem");
    motion.play("turn");
    ::kept.append([layer, motion]);
    return motion;
}
::bad <- [1.0e12, -1.0e12, 2147483648.0, 1.0e30 * 1.0e30, (1.0e30 * 1.0e30) - (1.0e30 * 1.0e30)];
function Value(code) {
    switch (code) {
    case "i": return 1;
    case "f": return 1.0;
    case "s": return "";
    case "b": return false;
    case "a": return [];
    case "t": return {};
    case "F": return function(...) {};
    case "n": return null;
    }
    return code(); // a maker of a class's value
}
function Invoke(f, self, a) {
    if (self == null) {
        switch (a.len()) {
        case 0: return f();
        case 1: return f(a[0]);
        case 2: return f(a[0], a[1]);
        case 3: return f(a[0], a[1], a[2]);
        case 4: return f(a[0], a[1], a[2], a[3]);
        case 5: return f(a[0], a[1], a[2], a[3], a[4]);
        case 6: return f(a[0], a[1], a[2], a[3], a[4], a[5]);
        default: return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        }
    }
    local all = [self];
    all.extend(a);
    return f.acall(all);
}
::calls <- 0;
::swept <- 0;
// Calls `function` with each bad value in each integer place; `self` makes "this" (null: a
// constructor call).
function Sweep(key, get, self, codes) {
    for (local place = 0; place < codes.len(); place++) {
        if (codes[place] != "i")
            continue;
        foreach (value in ::bad) {
            local f, args = [], target = null;
            try {
                f = get();
                target = self == null ? null : self();
                for (local i = 0; i < codes.len(); i++)
                    args.append(i == place ? value : Value(codes[i]));
            } catch (e) {
                print("t:unmade " + key + ": " + e + "\n");
                return;
            }
            try {
                // What was made and called stays for the frames after the sweep: a value goes on
                // being used there (an animation towards it).
                ::kept.append([target, Invoke(f, target, args)]);
            } catch (e) {
                ::kept.append(target);
            }
            // A frame interval past any sensible one would hold the run up.
            System.setInterval(1);
            ::calls++;
        }
    }
    ::swept++;
}
)";
    for (const Entry& e : entries) {
        std::string codes;
        for (const std::string& code : e.types) {
            std::string value = Quoted(code);
            if (code.rfind("C:", 0) == 0) {
                const std::string type = code.substr(2);
                const auto own = kArgumentMakers.find(e.owner);
                const bool special = own != kArgumentMakers.end() && own->second.count(type);
                value = "function() { return " + (special ? own->second.at(type) : kMakers.at(type)) + "; }";
            }
            codes += (codes.empty() ? "" : ", ") + value;
        }
        script += "Sweep(" + Quoted(e.key) + ", function() { return " + e.function + "; }, " +
                  (e.self.empty() ? std::string("null") : "function() { return " + e.self + "; }") + ", [" + codes +
                  "]);\n";
    }
    // What a setter took is what its getter gives: the nearer end of the integers, NaN as 0.
    script += R"(
function ReadBack(name, make, set, get) {
    foreach (i, value in ::bad) {
        local o = make();
        set(o, value);
        print("t:read " + name + " " + i + " " + get(o) + "\n");
    }
}
// (a segment is live while its manager is)
ReadBack("fileid", function() { local m = BackupManager(); ::kept.append(m); return m.addSegment(Struct(::saveDoc), 4); },
         function(o, v) { o.setFileId(v); },
         function(o) { return o.getFileId(); });
ReadBack("priority", function() { return Thread(null); }, function(o, v) { o.setPriority(v); },
         function(o) { return o.getPriority(); });
)";
    script += "for (local frame = 0; frame < 3; frame++)\n    wait(0);\n";
    script += "print(\"t:swept \" + ::swept + \" in \" + ::calls + \" calls\\n\");\n";
    return script;
}

TEST_F(EngineRun, EveryIntegerArgumentTakesFloatsPastTheIntegers)
{
    std::set<std::string> unmade;
    const std::vector<Entry> entries =
        IntegerEntries(ReadFile(fs::path(ORVEK_SOURCE_DIR) / "docs" / "script-reference.md"), unmade);
    EXPECT_TRUE(unmade.empty()) << "no maker for " << *unmade.begin() << ": add one to kMakers";
    ASSERT_GT(entries.size(), 150u);
    // The demo's documents beside the sweep's script archive.
    for (const char* folder : {"image", "data", "motion"})
        fs::copy(fs::path(ORVEK_BINARY_DIR) / "demo" / "windata" / folder, m_dir / "windata" / folder,
                 fs::copy_options::recursive);
    Pack({{"main.nut", SweepScript(entries)}}, m_key, m_block);
    const RunResult r = Engine(3000, "ASAN_OPTIONS=detect_leaks=0 XDG_DOCUMENTS_DIR='" + m_dir.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string lines = ScriptLines(r.err);
    EXPECT_EQ(lines.find("t:unmade"), std::string::npos) << lines;
    EXPECT_NE(lines.find("t:swept " + std::to_string(entries.size()) + " in "), std::string::npos) << r.err;
    // 1e12, -1e12, 2^31, infinity and NaN, read back.
    for (const char* name : {"fileid", "priority"}) {
        const char* const kRead[] = {"2147483647", "-2147483648", "2147483647", "2147483647", "0"};
        for (int i = 0; i < 5; ++i) {
            const std::string line = std::string("t:read ") + name + " " + std::to_string(i) + " " + kRead[i] + "\n";
            EXPECT_NE(lines.find(line), std::string::npos) << line << lines;
        }
    }
}

} // namespace
