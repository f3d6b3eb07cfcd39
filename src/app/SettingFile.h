// The settings file: Zelto.xml in the settings folder. Every setting is read
// once into its global when the object is built, and every global is written
// back once when it is destroyed.
#pragma once

#include "platform/Paths.h"
#include <juce_data_structures/juce_data_structures.h>
#include <memory>

class SettingFile
{
public:
    // Reads every setting. machineWideFile is the read-only file consulted for
    // keys the user's file lacks; the default is the framework's location for
    // files common to all users. Tests pass a file of their own.
    explicit SettingFile(const juce::File& machineWideFile = DefaultMachineWideFile());
    // Writes every setting back, then saves the user's file (unless
    // saveAtExit was cleared: the user chose to quit without saving).
    ~SettingFile();

    // Saves every setting now, as the exit does, changing no global (the run
    // may go on). False, with what failed, when the file could not be
    // written; the next save tries again.
    bool Save(FileFailure& failure);
    bool saveAtExit = true;

    SettingFile(const SettingFile&) = delete;
    SettingFile& operator=(const SettingFile&) = delete;

    // Read every key into its global (true) or write every global under its
    // key (false), in the order of the key table.
    void RWSetting(bool isRead);

    // The storage parameters of the settings file.
    static juce::PropertiesFile::Options StorageOptions();
    // Where the framework keeps the machine-wide copy of the settings.
    static juce::File DefaultMachineWideFile();

    juce::String settingsFilePath;      // full path of Zelto.xml
    juce::String settingsFolderPath;    // its folder (no trailing slash)

    // The user's properties file and its read-only machine-wide fallback.
    // Destroying it saves the user's file (when a value changed).
    struct AppProperties
    {
        AppProperties(const juce::File& userFile, const juce::File& machineWideFile);
        juce::PropertiesFile::Options options;
        std::unique_ptr<juce::PropertiesFile> commonSettings;   // never written
        std::unique_ptr<juce::PropertiesFile> userSettings;     // destroyed (saved) first
    };
    std::unique_ptr<AppProperties> appProperties;
    juce::PropertiesFile* userSettings = nullptr;

private:
    // Write the user's file when a value changed or a key was missing (or
    // the last write failed): one VALUE element per key in the file's order,
    // every text as its "val" attribute, the audio device state as a child
    // element. False, with what failed, when it could not be written.
    bool SaveUserFile(FileFailure& failure);
    // The last write failed: the next save writes even when nothing changed.
    bool unsaved = false;

    // The key's text as found in the user's file, else in the machine-wide
    // file; false when neither has the key.
    bool Lookup(const juce::String& key, juce::String& value) const;

    // "Audio Out" as read (one-line XML, "" when missing or not well-formed):
    // written back unchanged when there is no audio output to ask.
    juce::String audioStateRead;

    // Unknown keys the read gave up as too long for the file: left out when
    // the exit writes it. The framework's properties stay as read, so that
    // nothing but the exit has anything to save.
    juce::StringArray keysGivenUpAtRead;
};
