// The controller's start-up messages.
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"

// Copies the byte list into a vector to give MidiMessage a contiguous buffer and length, then
// sends it as one message to the controller.
static void SendBytes(std::initializer_list<u8> bytes)
{
    const std::vector<u8> data(bytes);
    SendToCtrl(juce::MidiMessage(data.data(), (int) data.size()));
}

void InitController()
{
    // The logic lock is recursive, so code already holding it may call this.
    LOGIC_LOCK;
    switch (midiCtrlType)
    {
        case 0:
            // Reset, then the X-Y layout.
            SendBytes({ 0xB0, 0x00, 0x00 });
            SendBytes({ 0xB0, 0x00, 0x01 });
            break;
        case 1:
            SendBytes({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x22, 0x00, 0xF7 });
            break;
        case 2:
            SendBytes({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x2C, 0x03, 0xF7 });
            SendBytes({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x01, 0xF7 });
            SendBytes({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x01, 0xF7 });
            break;
        // Any other controller type gets no start-up messages.
        default:
            break;
    }
}
