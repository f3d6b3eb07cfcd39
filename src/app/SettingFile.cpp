// The settings file. One table holds every key in file order with its kind,
// default, accepted range, global and special rule; reading and writing both
// walk that table.
#include "app/SettingFile.h"
#include "app/SettingFileCheck.h"
#include "logic/Logic.h"
#include "logic/LogicLock.h"
#include "platform/AudioOut.h"
#include "platform/Paths.h"
#include "platform/PlatformCommon.h"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

namespace
{
using i64 = int64_t;
constexpr i64 ANY_MIN = std::numeric_limits<i64>::min();
constexpr i64 ANY_MAX = std::numeric_limits<i64>::max();

enum class Kind : u8
{
    Int,    // decimal integer, range-tested
    Text,   // stored unchanged
    Xml     // the audio device state
};

enum class Rule : u8
{
    None,
    BpmUpToMax,     // accepted up to the "BPM Max" just read; else 120
    ScaleType,      // reading: the scale must be offered; writing: the scratch scale is saved as its origin
    NonZeroIsOn,    // any non-zero value reads as 1
    PluginSlot,     // written from the audio output's slot when there is one
    AudioState      // parsed into audioInfoRead; written from the audio output's saved state
};

// The global a key fills, with its width.
using Global = std::variant<std::unique_ptr<juce::XmlElement>*, u8*, u16*, u32*, i16*, int*, bool*,
                            std::atomic<u32>*, juce::String*>;

struct SettingRow
{
    juce::String key;
    Kind kind = Kind::Int;
    i64 def = 0;                // integer default
    i64 min = 0, max = 0;       // accepted integer range, inclusive
    juce::String textDef;       // text default
    Global global;
    Rule rule = Rule::None;
    int slot = -1, field = -1;  // plug-in slot 0..3 and field 0..3 (file, format, index, state)
};

SettingRow IntRow(const juce::String& key, i64 def, i64 min, i64 max, Global global, Rule rule = Rule::None)
{
    SettingRow r;
    r.key = key;
    r.kind = Kind::Int;
    r.def = def;
    r.min = min;
    r.max = max;
    r.global = global;
    r.rule = rule;
    return r;
}

SettingRow TextRow(const juce::String& key, const juce::String& def, juce::String* global)
{
    SettingRow r;
    r.key = key;
    r.kind = Kind::Text;
    r.textDef = def;
    r.global = global;
    return r;
}

// Every key, in file order.
std::vector<SettingRow> SettingTable()
{
    const juce::String desktop =
        juce::File::getSpecialLocation(juce::File::userDesktopDirectory).getFullPathName();

    std::vector<SettingRow> t;
    t.reserve(84);
    t.push_back(IntRow("Time Base", 48, 24, 960, &timebase));
    t.push_back(IntRow("Time Base Export", 480, 24, 960, &timebaseXp));
    t.push_back(IntRow("BPM Max", 399, 1, 999, &bpmMax));
    t.push_back(IntRow("BPM", 120, 1, 999, &bpm, Rule::BpmUpToMax));
    t.push_back(IntRow("Sync Offset", 0, -199, 399, &syncOffset));
    t.push_back(IntRow("Controller Type", 0, 0, 5, &midiCtrlType));
    t.push_back(TextRow("Controller MIDI In", "", &midiInCtrlName));
    t.push_back(TextRow("External Keyboard MIDI In", "", &midiInExtKbName));
    t.push_back(TextRow("Controller MIDI Out", "", &midiOutCtrlName));
    t.push_back(TextRow("Instrument MIDI Out", "", &midiOutInstName));
    t.push_back(TextRow("Sync MIDI Out", "", &midiOutSyncName));
    t.push_back(IntRow("Sync On", 0, 0, 1, &isSyncEn));
    t.push_back(IntRow("Test Sound Volume", 20, 0, 100, &synthOutLevel));
    t.push_back(IntRow("Launchpad Brightness", 2, 0, 2, &dispBright));
    t.push_back(IntRow("Launchpad Use Custom Color", 0, 0, 1, &isUseCLP));
    t.push_back(IntRow("Launchpad Custom OFF", 0, 0, 127, &dispColorLP[0]));
    t.push_back(IntRow("Launchpad Custom RED", 5, 0, 127, &dispColorLP[1]));
    t.push_back(IntRow("Launchpad Custom GREEN", 21, 0, 127, &dispColorLP[2]));
    t.push_back(IntRow("Launchpad Custom AMBER", 9, 0, 127, &dispColorLP[3]));
    t.push_back(IntRow("Controller Screen Info", 1, ANY_MIN, ANY_MAX, &isCSInfo, Rule::NonZeroIsOn));
    t.push_back(IntRow("Programmable Controller OFF", 5, 0, 127, &dispColorPC[0]));
    t.push_back(IntRow("Programmable Controller RED", 0, 0, 127, &dispColorPC[1]));
    t.push_back(IntRow("Programmable Controller GREEN", 1, 0, 127, &dispColorPC[2]));
    t.push_back(IntRow("Programmable Controller AMBER", 6, 0, 127, &dispColorPC[3]));
    t.push_back(IntRow("Programmable Controller OFF Select", 0, 0, 1, &progctrlOutSel));
    t.push_back(IntRow("Programmable Controller Interval On", 0, 0, 1, &progctrlIntervalEn));
    t.push_back(IntRow("Programmable Controller Interval SE", 10, 0, 20, &progctrlIntervalSE));
    t.push_back(IntRow("Programmable Controller Interval RT", 1, 0, 20, &progctrlIntervalRT));
    for (int n = 0; n < 4; ++n)
        t.push_back(IntRow("Routing Tr" + juce::String(n + 1), 0, 0, 6, &routingType[n]));
    t.push_back(TextRow("MIDI File Path", desktop, &midiFilePath));
    for (int n = 0; n < 4; ++n)
        t.push_back(IntRow("Func Pad " + juce::String(n + 1), n == 3 ? 1 : 0, 0, 23, &fpIdx[n]));
    t.push_back(IntRow("Command Quick Action", 0, 0, 1, &isQuickCmd));
    t.push_back(IntRow("Step Preview on Playback", 0, 0, 1, &isAllowStepP));
    t.push_back(IntRow("Auto Resume", 1, ANY_MIN, ANY_MAX, &isAutoResume, Rule::NonZeroIsOn));
    t.push_back(IntRow("One Note per Step", 0, 0, 1, &isOneNoteLimit));
    t.push_back(TextRow("Computer Keyboard 2nd row", "QWERTYUI", &pckeyRow2));
    t.push_back(TextRow("Computer Keyboard 3rd row", "ASDFGHJK", &pckeyRow3));
    t.push_back(TextRow("Computer Keyboard 4th row", "ZXCVBNM,", &pckeyRow4));
    t.push_back(TextRow("Computer Keyboard Func Pads", "9OL.", &pckeyFunc));
    t.push_back(IntRow("User Scales", 3, 0, 10, &userScaleNum));
    t.push_back(IntRow("Available Scales", 32767, 0, 67108863, &scaleEnabled));
    t.push_back(IntRow("Scale Type", 1, 0, 25, &scaleType, Rule::ScaleType));
    t.push_back(IntRow("Root Tone", 0, 0, 11, &rootTone));
    for (int d = 0; d < 10; ++d)
        t.push_back(IntRow("User Scale Tones " + juce::String(d), 4095, 1, 4095, &userScaleTones[d]));
    t.push_back(IntRow("Total Transpose affects", 3, 0, 3, &scaleEditRange[0]));
    t.push_back(IntRow("Fit to Scale affects", 2, 0, 3, &scaleEditRange[1]));
    t.push_back(IntRow("Paste Filter On", 0, 0, 1, &isPasteFilterEn));
    t.push_back(IntRow("Paste Filter 1", 64, 0, 65535, &pasteFilter[0]));
    t.push_back(IntRow("Paste Filter 2", 65, 0, 65535, &pasteFilter[1]));
    t.push_back(IntRow("Paste Filter 3", 126, 0, 65535, &pasteFilter[2]));
    t.push_back(IntRow("Paste Filter 4", 0, 0, 65535, &pasteFilter[3]));
    // On only when exactly 1: any other value falls back to the default, off.
    t.push_back(IntRow("Plug-in VST2 Test", 0, 1, 1, &isVST2Test));
    static const char* const fieldName[4] = { "File", "Format", "Index", "State" };
    for (int s = 0; s < 4; ++s)
        for (int f = 0; f < 4; ++f)
        {
            auto r = TextRow("Plug-in " + juce::String(s + 1) + " " + fieldName[f], "", &pluginInfo[s][f]);
            r.rule = Rule::PluginSlot;
            r.slot = s;
            r.field = f;
            t.push_back(r);
        }
    SettingRow audio;
    audio.key = "Audio Out";
    audio.kind = Kind::Xml;
    audio.global = &audioInfoRead;
    audio.rule = Rule::AudioState;
    t.push_back(audio);
    return t;
}

// The framework's integer reading (leading blanks, an optional '-', the
// leading digits; no digits read as 0), except that a value too long for
// 32 bits stays out of every range instead of wrapping round into one.
i64 ParseInt(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    i64 v = 0;
    for (;;)
    {
        const auto c = p.getAndAdvance();
        if (c < '0' || c > '9')
            break;
        if (v < (i64) 1 << 40)
            v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

template <typename T>
constexpr bool isIntGlobal = std::is_same_v<T, u8> || std::is_same_v<T, u16> || std::is_same_v<T, u32>
                             || std::is_same_v<T, i16> || std::is_same_v<T, int>;

void StoreInt(const Global& g, i64 v)
{
    std::visit(
        [v](auto* p) {
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
            if constexpr (isIntGlobal<T>)
                *p = (T) v;
            else if constexpr (std::is_same_v<T, bool>)
                *p = v != 0;
            else if constexpr (std::is_same_v<T, std::atomic<u32>>)
                p->store((u32) v);
            else
                jassertfalse;
        },
        g);
}

i64 LoadInt(const Global& g)
{
    return std::visit(
        [](auto* p) -> i64 {
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
            if constexpr (isIntGlobal<T>)
                return (i64) *p;
            else if constexpr (std::is_same_v<T, bool>)
                return *p ? 1 : 0;
            else if constexpr (std::is_same_v<T, std::atomic<u32>>)
                return (i64) p->load();
            else
            {
                jassertfalse;
                return 0;
            }
        },
        g);
}

juce::String* TextGlobal(const Global& g)
{
    const auto* p = std::get_if<juce::String*>(&g);
    return p != nullptr ? *p : nullptr;
}

// What is wrong with a settings file that cannot be used.
juce::String SettingFileProblem(const juce::File& file)
{
    if (file.getSize() > (juce::int64) SETTING_FILE_MAX_BYTES)
        return "it is larger than " + juce::String((juce::int64) SETTING_FILE_MAX_BYTES) + " bytes";
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return "it could not be read: " + in.getStatus().getErrorMessage();
    return "it is not a settings file";
}

// Can the file be handed to the framework's reader? A missing file can (it
// reads as empty); one that fails the check cannot.
bool IsUsableSettingFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return true;
    if (file.getSize() > (juce::int64) SETTING_FILE_MAX_BYTES)
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return false;
    return IsUsableSettingText(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
}

juce::String OneLine(const juce::XmlElement* xml)
{
    return xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                          : juce::String();
}

bool PassesCheck(const juce::String& text)
{
    return IsUsableSettingText(reinterpret_cast<const uint8_t*>(text.toRawUTF8()), text.getNumBytesAsUTF8());
}

const juce::String AUDIO_KEY = "Audio Out";

// The audio device state as an element: only text that is well-formed by the
// settings check, and whose one-line form is too, so that whatever is kept is
// written back as an element the next start accepts. The framework's own
// parser would take "<16T30" for an element. None otherwise.
std::unique_ptr<juce::XmlElement> ParseDeviceState(const juce::String& text)
{
    if (text.isEmpty() || !PassesCheck(text))
        return nullptr;
    auto xml = juce::parseXML(text);
    if (xml == nullptr || !PassesCheck(OneLine(xml.get())))
        return nullptr;
    return xml;
}

// One VALUE element of the written file. Only the audio device state is
// XML; every other value is text and is kept as an attribute, so that it
// reads back as it was.
std::unique_ptr<juce::XmlElement> ValueElement(const juce::String& key, const juce::String& value)
{
    auto e = std::make_unique<juce::XmlElement>("VALUE");
    e->setAttribute("name", key);
    if (key == AUDIO_KEY)
        if (auto child = ParseDeviceState(value))
        {
            e->addChildElement(child.release());
            return e;
        }
    e->setAttribute("val", value);
    return e;
}

// The written file around its VALUE elements (declaration, root tags, line
// ends), generously.
constexpr size_t FILE_FRAME_BYTES = 256;

// At most how many bytes one VALUE element takes in the written file: the
// element as text, plus the indentation and line end the file adds to each of
// its lines.
size_t ElementBytes(const juce::String& key, const juce::String& value)
{
    const juce::String text = ValueElement(key, value)->toString(juce::XmlElement::TextFormat().withoutHeader());
    size_t lines = 1;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == '\n')
            ++lines;
    return text.getNumBytesAsUTF8() + 4 * lines;
}

// A quick upper bound of the same: a byte of text becomes at most six
// ("&quot;"), and the tags, blanks and line ends of an element take less
// than 64. The audio device state nests, so it is measured.
size_t QuickElementBytes(const juce::String& key, const juce::String& value)
{
    if (key == AUDIO_KEY)
        return ElementBytes(key, value);
    return 6 * (key.getNumBytesAsUTF8() + value.getNumBytesAsUTF8()) + 64;
}

const SettingRow* FindRow(const std::vector<SettingRow>& table, const juce::String& key)
{
    for (const auto& row : table)
        if (row.key == key)
            return &row;
    return nullptr;
}

// Bound the values about to be written so that the file stays within the
// size the settings check accepts: while it would not, the longest value
// takes its default (a text key's default, no device state, an unknown key
// dropped). Returns the keys whose values were given up.
juce::StringArray FitIntoSizeLimit(juce::StringPairArray& values, const std::vector<SettingRow>& table)
{
    juce::StringArray givenUp;
    const int n = values.size();
    size_t total = FILE_FRAME_BYTES;
    for (int i = 0; i < n; ++i)
        total += QuickElementBytes(values.getAllKeys()[i], values.getAllValues()[i]);
    if (total <= SETTING_FILE_MAX_BYTES)
        return givenUp;

    struct Entry
    {
        juce::String key, value;
        size_t bytes;
        bool keep = true;       // false: an unknown key given up
        bool givenUp = false;
    };
    std::vector<Entry> entries;
    entries.reserve((size_t) n);
    total = FILE_FRAME_BYTES;
    for (int i = 0; i < n; ++i)
    {
        Entry e { values.getAllKeys()[i], values.getAllValues()[i], 0 };
        e.bytes = ElementBytes(e.key, e.value);
        total += e.bytes;
        entries.push_back(std::move(e));
    }
    while (total > SETTING_FILE_MAX_BYTES)
    {
        Entry* longest = nullptr;
        for (auto& e : entries)
            if (!e.givenUp && (longest == nullptr || e.bytes > longest->bytes))
                longest = &e;
        if (longest == nullptr)
            break;
        longest->givenUp = true;
        givenUp.add(longest->key);
        total -= longest->bytes;
        const SettingRow* row = FindRow(table, longest->key);
        if (row == nullptr)
        {
            longest->keep = false;
            continue;
        }
        longest->value = row->kind == Kind::Text ? row->textDef : juce::String();
        if (row->kind == Kind::Int)
            longest->value = juce::String(row->def);
        longest->bytes = ElementBytes(longest->key, longest->value);
        total += longest->bytes;
    }
    values.clear();
    for (const auto& e : entries)
        if (e.keep)
            values.set(e.key, e.value);
    return givenUp;
}

void LogGivenUp(const juce::StringArray& keys)
{
    for (const auto& key : keys)
        juce::Logger::writeToLog("Zelto.xml: the value of \"" + key
                                 + "\" is too long for the settings file; it takes its default");
}
// Every key of the table into its global, text as found by lookup (false
// when the key is missing).
void ReadValues(const std::vector<SettingRow>& table,
                const std::function<bool(const juce::String&, juce::String&)>& lookup, juce::String& audioStateRead)
{
    for (const auto& row : table)
    {
        juce::String text;
        const bool present = lookup(row.key, text);
        switch (row.kind)
        {
            case Kind::Int:
            {
                const i64 max = row.rule == Rule::BpmUpToMax ? (i64) bpmMax : row.max;
                i64 v = present ? ParseInt(text) : row.def;
                if (v < row.min || v > max)
                    v = row.def;
                if (row.rule == Rule::NonZeroIsOn)
                    v = v != 0 ? 1 : 0;
                StoreInt(row.global, v);
                if (row.rule == Rule::ScaleType && ((scaleEnabled >> scaleType) & 1) == 0)
                    scaleType = 0;
                break;
            }

            case Kind::Text:
                if (auto* global = TextGlobal(row.global))
                    *global = present ? text : row.textDef;
                break;

            case Kind::Xml:
                audioInfoRead = ParseDeviceState(text);
                audioStateRead = OneLine(audioInfoRead.get());
                break;
        }
    }
}

// What the audio output gives the file: each slot's file, format, index and
// state text, and the device state. Taken on the message thread outside the
// logic lock: a plug-in may take its time over its state, and a tick must
// not wait for it.
struct AudioValues
{
    bool present = false;
    juce::String slot[4][4];
    juce::String deviceState;
};

AudioValues TakeAudioValues()
{
    AudioValues values;
    AudioOut* const audioOut = deviceTargets.audioOut;
    if (audioOut == nullptr)
        return values;
    values.present = true;
    for (int s = 0; s < 4; ++s)
        for (int f = 0; f < 4; ++f)
            values.slot[s][f] = audioOut->GetPluginInfo(s, f);
    values.deviceState = OneLine(audioOut->savedState.get());
    return values;
}

// The text of every global under its key, in table order. audio null: the
// values as the read left them, with no change to any global; else what the
// exit writes, the plug-in slots and the device state from audio when it
// holds the audio output's.
// changeGlobals false: the run goes on after the write, so the scratch scale
// stays in use.
void WriteValues(const std::vector<SettingRow>& table, const AudioValues* audio, const juce::String& audioStateRead,
                 const std::function<void(const juce::String&, const juce::String&)>& put, bool changeGlobals = true)
{
    const bool asRead = audio == nullptr;
    const bool fromAudio = audio != nullptr && audio->present;
    for (const auto& row : table)
    {
        switch (row.kind)
        {
            case Kind::Int:
                if (row.rule == Rule::ScaleType && scaleType == 25)
                {
                    if (asRead || !changeGlobals)
                    {
                        put(row.key, juce::String(scaleTypeOrg));
                        break;
                    }
                    scaleType = scaleTypeOrg;
                }
                put(row.key, juce::String(LoadInt(row.global)));
                break;

            case Kind::Text:
            {
                auto* global = TextGlobal(row.global);
                jassert(global != nullptr);
                if (global == nullptr)
                    break;
                if (row.rule == Rule::PluginSlot && fromAudio && row.slot >= 0 && row.slot < 4 && row.field >= 0
                    && row.field < 4)
                    put(row.key, audio->slot[row.slot][row.field]);
                else
                    put(row.key, *global);
                break;
            }

            case Kind::Xml:
                put(row.key, fromAudio ? audio->deviceState : audioStateRead);
                break;
        }
    }
}

} // namespace

SettingFile::AppProperties::AppProperties(const juce::File& userFile, const juce::File& machineWideFile)
    : options(SettingFile::StorageOptions())
{
    auto commonOptions = options;
    commonOptions.commonToAllUsers = true;
    commonOptions.doNotSave = true;
    commonSettings = std::make_unique<juce::PropertiesFile>(machineWideFile, commonOptions);
    userSettings = std::make_unique<juce::PropertiesFile>(userFile, options);
    userSettings->setFallbackPropertySet(commonSettings.get());
}

juce::PropertiesFile::Options SettingFile::StorageOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Zelto";
    o.filenameSuffix = "xml";
    o.folderName = "Zelto";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // Never saved by the framework on its own: the exit writes the file.
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File SettingFile::DefaultMachineWideFile()
{
    auto o = StorageOptions();
    o.commonToAllUsers = true;
    return o.getDefaultFile();
}

SettingFile::SettingFile(const juce::File& machineWideFile)
{
    // The user's file lives in the platform settings folder, not in the
    // framework's default place for these parameters.
    const auto options = StorageOptions();
    const auto folder = DefaultSettingsFolder();
    const auto userFile = folder.getChildFile(options.applicationName + "." + options.filenameSuffix);
    settingsFilePath = userFile.getFullPathName();
    settingsFolderPath = settingsFilePath.upToLastOccurrenceOf("/", false, false);

    // The sequence and script files are written into this folder at exit,
    // before the settings are saved: on a first run it must exist already.
    folder.createDirectory();

    // A damaged file is put aside and every setting takes its default; the
    // exit writes a fresh one. A file that cannot be read, or cannot be put
    // aside, is neither read nor overwritten. A damaged machine-wide file is
    // not consulted.
    juce::File readFrom = userFile;
    if (const juce::String unreadable = WhyUnreadable(userFile); unreadable.isNotEmpty())
    {
        // Not damaged: it stays as it is, and the exit does not write over it.
        TellUnreadableFile(userFile, unreadable, "Every setting takes its default.");
        readFrom = juce::File();
        juce::Logger::writeToLog("Zelto.xml: cannot be read (" + unreadable
                                 + "); every setting takes its default and the file is left as it is");
    }
    else if (!IsUsableSettingFile(userFile))
    {
        juce::File keptAs;
        const bool keptAside
            = PutDamagedFileAside(userFile, SettingFileProblem(userFile), "Every setting takes its default.", &keptAs);
        // Kept as a copy only, the damaged file is still in its place: the
        // framework never reads it.
        if (!keptAside || userFile.existsAsFile())
            readFrom = juce::File();
        juce::Logger::writeToLog(keptAside ? "Zelto.xml: damaged, kept as " + keptAs.getFullPathName()
                                                 + "; every setting takes its default"
                                           : juce::String("Zelto.xml: damaged and cannot be kept aside; every setting takes "
                                                          "its default and the file is left as it is"));
    }
    const juce::File fallback = IsUsableSettingFile(machineWideFile) ? machineWideFile : juce::File();

    appProperties = std::make_unique<AppProperties>(readFrom, fallback);
    userSettings = appProperties->userSettings.get();
    RWSetting(true);
}

SettingFile::~SettingFile()
{
    if (saveAtExit)
    {
        RWSetting(false);
        FileFailure failure;
        if (!SaveUserFile(failure))
            juce::Logger::writeToLog("Not saved: " + failure.Describe());
    }
    // The framework's own writer never runs.
    if (userSettings != nullptr)
        userSettings->setNeedsToBeSaved(false);
    userSettings = nullptr;
    appProperties.reset();
}

bool SettingFile::Save(FileFailure& failure)
{
    if (userSettings == nullptr)
        return true;
    const AudioValues audio = TakeAudioValues();
    {
        LOGIC_LOCK;
        WriteValues(
            SettingTable(), &audio, audioStateRead,
            [this](const juce::String& key, const juce::String& value) { userSettings->setValue(key, value); }, false);
    }
    return SaveUserFile(failure);
}

bool SettingFile::SaveUserFile(FileFailure& failure)
{
    if (userSettings == nullptr || !(userSettings->needsToBeSaved() || unsaved))
        return true;
    // Whatever happens below, the framework's own save must not run: it
    // would store every text that looks like XML as an element. A failed
    // write is tried again by the next save.
    userSettings->setNeedsToBeSaved(false);
    unsaved = true;

    juce::StringPairArray values = userSettings->getAllProperties();
    for (const auto& key : keysGivenUpAtRead)
        values.remove(juce::StringRef(key));
    LogGivenUp(FitIntoSizeLimit(values, SettingTable()));
    juce::XmlElement doc("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
        doc.addChildElement(ValueElement(values.getAllKeys()[i], values.getAllValues()[i]).release());

    juce::MemoryOutputStream text;
    doc.writeTo(text);
    if (!WriteExitFile(juce::File(settingsFilePath), text.getData(), text.getDataSize(), false, failure))
        return false;
    unsaved = false;
    return true;
}

bool SettingFile::Lookup(const juce::String& key, juce::String& value) const
{
    const juce::PropertySet* sets[2] = { userSettings, userSettings->getFallbackPropertySet() };
    for (const auto* set : sets)
        if (set != nullptr && set->containsKey(key))
        {
            value = set->getValue(key);
            return true;
        }
    return false;
}

void SettingFile::RWSetting(bool isRead)
{
    if (userSettings == nullptr)
        return;
    AudioValues audio;
    if (!isRead)
        audio = TakeAudioValues();
    juce::StringArray givenUp;
    {
        LOGIC_LOCK;
        const auto table = SettingTable();
        if (!isRead)
        {
            WriteValues(table, &audio, audioStateRead, [this](const juce::String& key, const juce::String& value) {
                userSettings->setValue(key, value);
            });
            return;
        }
        ReadValues(
            table, [this](const juce::String& key, juce::String& text) { return Lookup(key, text); }, audioStateRead);

        // Values the exit would write back as they were read must fit the
        // file, or the next start would put the whole file aside: one too
        // long takes its default now.
        juce::StringPairArray values = userSettings->getAllProperties();
        WriteValues(table, nullptr, audioStateRead, [&values](const juce::String& key, const juce::String& value) {
            values.set(key, value);
        });
        givenUp = FitIntoSizeLimit(values, table);
        for (const auto& key : givenUp)
        {
            const SettingRow* row = FindRow(table, key);
            if (row == nullptr)
                keysGivenUpAtRead.addIfNotAlreadyThere(key);
            else if (row->kind == Kind::Text && TextGlobal(row->global) != nullptr)
                *TextGlobal(row->global) = row->textDef;
            else if (row->kind == Kind::Xml)
            {
                audioInfoRead.reset();
                audioStateRead.clear();
            }
        }
    }
    LogGivenUp(givenUp);
}
