#include "audio/TBrisvalAudioMain.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/TBrisvalAudioPlayer.h"
#include "framework/links/ControlFrameView.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntServer.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/TMAIniFile.h"
#include "platform/CodecRegisters.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformPath.h"

using namespace AudioLink;

TBrisvalAudioMain::TBrisvalAudioMain(const volatile sig_atomic_t& stopFlag, PlatformClock& clk)
    : stop(stopFlag), clock(clk)
{
    FD_ZERO(&masterSet);
    language = new TBVLanguage(TMAString(kLanguageFile));
    server = new TMAEntServer();
    player = new TBrisvalAudioPlayer(this, clock);
    player->SetVolume(24, false);
}

TBrisvalAudioMain::~TBrisvalAudioMain()
{
    // The server closes the controller it accepted (its OnClose still finds
    // this object whole) before the player goes.
    delete server;
    server = nullptr;
    controller = nullptr;
    delete player;
    delete language;
}

TMAString TBrisvalAudioMain::GetLocation() const { return language->current; }

TMAString TBrisvalAudioMain::Translate(TBrisvalAudioPlayer*, const char* key)
{
    return language->Translate(TMAString(key));
}

// ---------------------------------------------------------------- loop

void TBrisvalAudioMain::Run()
{
    FD_ZERO(&masterSet);
    int port = 0;
    {
        TMAIniFile ini(kConfigFile, true);
        port = ini.ReadString("Server", "TCPPort").ToInt();
    }
    server->listener = this;
    // The audio link serves only the controller on this machine.
    while (!stop && !server->Open(TMAString("127.0.0.1"), static_cast<uint16_t>(port)))
        sleep(1);
    if (server->listening)
        server->AddToSet(masterSet);

    StartUp();

    while (!stop) {
        fd_set readSet = masterSet;
        timeval timeout{0, active ? 0 : kIdleTimeoutMs * 1000};
        const int ready = select(FD_SETSIZE, &readSet, nullptr, nullptr, &timeout);
        if (stop)
            break;
        if (ready < 0)
            continue;  // interrupted: nothing is dispatched on this pass
        ServeOnce(readSet);
    }

    // The stream clients would be closed here, before the server.
    server->Close();
}

void TBrisvalAudioMain::StartUp()
{
    {
        TMAIniFile ini(kVersionFile, true);
        version = ini.ReadString("Version", "Version");
    }
    macAddress = "00:00:00:00:00:00";
    const int fd = ::open(PlatformPath(kMacFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char mac[17];
        const ssize_t n = ::read(fd, mac, sizeof mac);
        if (n > 0)
            macAddress.SetData(mac, static_cast<int>(n));
        ::close(fd);
    }
    player->SetVolume(1, false);
    quiet = 1;
    alarmMode = 0;
    fileSize = duration = position = byteOffset = 0;
    // Played at the lowest level, at which the amplifier line stays off, so
    // that it is not heard.
    PlayLocalFile(TMAString(kStartupFile), false);
}

void TBrisvalAudioMain::ServeOnce(const fd_set& readSet)
{
    // Fixed order: the server, the stream clients, then the controller.
    server->OnReadable(readSet);
    if (controller != nullptr)
        controller->OnReadable(readSet);

    tm local{};
    const time_t now = clock.Time();
    localtime_r(&now, &local);
    if (local.tm_sec != lastSecond) {
        lastSecond = local.tm_sec;
        if (!watchdogOff)
            CheckCodec();
    }

    if (active && !paused) {
        player->Step(networkStream != 0 && connectionClosed == 0);
        if (active && clockHeldSent && !networkStream)
            SendPositionRunning(position);
    }
    DispatchDeferred();
}

// ---------------------------------------------------------------- link

void TBrisvalAudioMain::OnAccept(TMAEntServer*, TMAEntClient* client)
{
    if (controller != nullptr) {
        client->Close();  // one controller at a time
        return;
    }
    client->listener = this;
    controller = client;
    client->AddToSet(masterSet);
}

void TBrisvalAudioMain::OnReceive(TMAEntClient* client, const char* data, uint16_t len)
{
    if (client == controller && controller != nullptr) {
        rxQueue.Append(data, len);
        rxQueue.DrainFrames([this](const ControlFrameView& frame) { Dispatch(frame); });
        return;
    }
    // Bytes of a stream client.
    if (!active || len == 0)
        return;
    everDataSeen = 1;
    dataSeen = 1;
    dataUrlIndex = static_cast<uint8_t>(assetReport.urlIndex & 0xFF);
    byteOffset += len;
    connectionBytes += len;
    player->PutData(reinterpret_cast<const uint8_t*>(data), len);
}

void TBrisvalAudioMain::OnClose(TMAEntClient* client)
{
    client->RemoveFromSet(masterSet);
    if (client == controller) {
        controller = nullptr;
        // A new controller starts a new conversation: half a frame or a
        // waiting command of the old one must not be taken as its own.
        rxQueue.Clear();
        deferredFrames.clear();
        return;
    }
    connectionClosed = 1;
}

bool TBrisvalAudioMain::MustWaitForSession(uint8_t command) const
{
    if (!player->SessionBusy())
        return false;
    // While the decoder is inside the session (the network pump runs from
    // its read), a command that starts a new playback would reset the
    // session under it; it waits, and so does everything after it.
    return !deferredFrames.empty() || command == BV_IPC_AUDIO_TYPE_PLAY_STREAM ||
           command == BV_IPC_AUDIO_TYPE_PLAY_FILE || command == BV_IPC_AUDIO_TYPE_PLAY_URL;
}

void TBrisvalAudioMain::DispatchDeferred()
{
    if (deferredFrames.empty() || player->SessionBusy())
        return;
    std::vector<std::vector<uint8_t>> frames;
    frames.swap(deferredFrames);
    for (const std::vector<uint8_t>& bytes : frames) {
        ControlFrameView view;
        view.header = ControlFrame::Decode(bytes.data());
        view.bytes = bytes.data();
        view.size = bytes.size();
        Dispatch(view);
    }
}

void TBrisvalAudioMain::ResetForPlay()
{
    player->SetVolume(volumeIndex, false);
    bytesPerSecond = -1;
    alarmMode = 0;
    serviceStreamId = 0;
    fileSize = 0;
    muted = 0;
    quiet = 0;
    duration = position = byteOffset = 0;
}

void TBrisvalAudioMain::Dispatch(const ControlFrameView& frame)
{
    const uint8_t command = frame.Command();
    if (MustWaitForSession(command)) {
        deferredFrames.emplace_back(frame.bytes, frame.bytes + frame.size);
        player->AbandonOpen();
        return;
    }
    switch (command) {
    case BV_IPC_AUDIO_TYPE_PLAY_STREAM:
        ResetForPlay();
        alarmMode = frame.ArgB() & kPlayAlarmBit;
        serviceDocument = PayloadText(frame).c_str();
        StartServiceStream();
        break;
    case BV_IPC_AUDIO_TYPE_PLAY_FILE:
        ResetForPlay();
        alarmMode = frame.ArgB() & kPlayAlarmBit;
        serviceDocument = "";
        PlayLocalFile(TMAString(PayloadText(frame).c_str()), true);
        break;
    case BV_IPC_AUDIO_TYPE_PLAY_URL:
        ResetForPlay();
        alarmMode = frame.ArgB() & kPlayAlarmBit;
        serviceDocument = "";
        PlayUrl(TMAString(PayloadText(frame).c_str()), true);
        break;
    case BV_IPC_AUDIO_TYPE_STOP:
        dataSeen = 0;
        muted = 0;
        alarmMode = 0;
        StopPlayback();
        break;
    case BV_IPC_AUDIO_TYPE_VOLUME: {
        int index = frame.ArgB();
        index = std::clamp(index, 1, 30);
        volumeIndex = index;
        if (firstVolume) {
            firstVolume = 0;  // only stored: the next play applies it
            break;
        }
        if (!muted)
            player->SetVolume(index, false);
        break;
    }
    case BV_IPC_AUDIO_TYPE_PAUSE:
        if (networkStream && liveStream) {
            alarmMode = 0;
            muted = !muted;
            player->SetVolume(muted ? 1 : volumeIndex, false);
        } else {
            TogglePause();
        }
        break;
    case BV_IPC_AUDIO_TYPE_SEEK: {
        int seconds = 0;
        if (!quiet && DecodeSeek(frame, seconds))
            Seek(seconds);
        break;
    }
    case BV_IPC_AUDIO_TYPE_LANGUAGE:
        language->current = PayloadText(frame).c_str();
        break;
    case BV_IPC_AUDIO_TYPE_EQUALIZER:
        if (frame.ArgB() & kEqualizerPresetBit)
            player->SetPreset(frame.ArgA());
        else if (frame.ArgB() & kEqualizer3DBit)
            player->SetLoudness(frame.ArgA() == 1);
        break;
    case BV_IPC_AUDIO_TYPE_CODEC_WATCH_OFF:
        watchdogOff = 1;
        break;
    case BV_IPC_AUDIO_TYPE_CODEC_WATCH_ON:
        watchdogOff = 0;
        break;
    case BV_IPC_AUDIO_TYPE_TOKEN:
        sonaretToken = PayloadText(frame).c_str();
        saltCounter = 0;
        break;
    case BV_IPC_AUDIO_TYPE_TIME_CHANGED:
        if (listenStart != 0)
            listenStart = clock.Time();
        break;
    case BV_IPC_AUDIO_TYPE_OUTPUT_SWITCH:
        player->SetOutputSwitch((frame.ArgB() & kOutputSwitchOnBit) != 0);
        break;
    default:
        break;  // KEY and unknown commands are consumed and ignored
    }
}

// ---------------------------------------------------------------- events

void TBrisvalAudioMain::Send(const ControlFrameWriter& frame)
{
    if (controller != nullptr && frame.SendTo(*controller)) {
    }
}

void TBrisvalAudioMain::SendStatus(const char* text)
{
    if (!quiet && controller != nullptr)
        Send(EncodeStatus(text));
}

void TBrisvalAudioMain::SendStatusKey(const char* key)
{
    SendStatus(language->Translate(TMAString(key)).GetString());
}

void TBrisvalAudioMain::SendTitle(const char* text)
{
    if (!quiet && controller != nullptr)
        Send(EncodeTitle(text));
}

void TBrisvalAudioMain::SendPositionHeld(int t)
{
    if (networkStream && noPositionClock)
        return;
    clockHeldSent = 1;
    if (!noPositionClock && !quiet && controller != nullptr)
        Send(EncodePosition(kPositionHeld, t, duration));
}

void TBrisvalAudioMain::SendPositionRunning(int t)
{
    if (networkStream && noPositionClock)
        return;
    clockHeldSent = 0;
    if (!networkStream && duration == 0) {
        int64_t bytes = 0, seconds = 0;
        int rate = 0, length = 0;
        player->GetPosition(bytes, seconds, rate, length);
        duration = length;
        if (duration == 0 && rate > 0)
            duration = fileSize / rate;
    }
    if (!quiet && controller != nullptr)
        Send(EncodePosition(kPositionRunning, t, duration));
}

void TBrisvalAudioMain::SendPlayResult(uint8_t result)
{
    if (controller != nullptr)
        Send(EncodePlayResult(result));
}

void TBrisvalAudioMain::SendStopped()
{
    if (!quiet && controller != nullptr)
        Send(EncodeStopped());
}

void TBrisvalAudioMain::SendAsset()
{
    if (!urlStream && networkStream && assetReport.serviceStreamId != 0 && !quiet &&
        controller != nullptr)
        Send(EncodeAsset(assetReport));
    assetReport.serviceStreamId = 0;
    assetReport.result = 0;
    assetReport.seconds = 0;
}

void TBrisvalAudioMain::StartListening()
{
    if (listenStart == 0)
        listenStart = clock.Time();
}

void TBrisvalAudioMain::AddListeningTime()
{
    const time_t now = clock.Time();
    // A clock set forward while listening counts nothing.
    if (listenStart + kClockJumpSeconds < now)
        listenStart = now;
    const time_t listened = now - listenStart;
    if (listened > 0)
        assetReport.seconds += static_cast<uint32_t>(std::min<time_t>(listened, UINT32_MAX));
    listenStart = 0;
}

// ---------------------------------------------------------------- playback

void TBrisvalAudioMain::PlayLocalFile(const TMAString& path, bool notify)
{
    if (active)
        StopPlayback();
    stopRequested = 0;
    const int fd = ::open(PlatformPath(path.GetString()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        PlayLocalFileFailed(path, notify);
        return;
    }
    struct stat st{};
    fileSize = ::fstat(fd, &st) == 0 ? static_cast<int>(std::min<off_t>(st.st_size, INT_MAX)) : 0;
    ::close(fd);
    noPositionClock = 0;
    networkStream = 0;
    filePath = path;
    paused = 0;
    urlStream = 0;
    active = 1;
    liveStream = 0;
    seekPending = 0;
    player->StartFile(path.GetString());
    player->SetStartPosition(byteOffset, position);
    // A file that opens but holds nothing this engine can decode is a
    // failure, reported before any success is claimed.
    if (!player->OpenLocalFile()) {
        player->Stop(false);
        active = 0;
        connectionClosed = 1;
        PlayLocalFileFailed(path, notify);
        return;
    }
    if (notify && controller != nullptr)
        SendPlayResult(alarmMode && path == TMAString(kAlarmFile) ? kPlayResultAlarmFallback
                                                                  : kPlayResultStarted);
    SendPositionHeld(position);
}

void TBrisvalAudioMain::PlayLocalFileFailed(const TMAString& path, bool notify)
{
    if (alarmMode && !(path == TMAString(kAlarmFile))) {
        PlayLocalFile(TMAString(kAlarmFile), notify);
        return;
    }
    if (controller != nullptr)
        SendPlayResult(kPlayResultFailed);
}

void TBrisvalAudioMain::PlayUrl(const TMAString&, bool notify)
{
    if (active)
        StopPlayback();
    nextUrlPending = 0;
    // No stream client is built into the engine yet: the URL cannot be
    // connected, as a stream whose connection fails.
    networkStream = 1;
    connectionClosed = 1;
    urlStream = 1;
    if (alarmMode)
        PlayLocalFile(TMAString(kAlarmFile), notify);
    else if (notify && controller != nullptr)
        SendPlayResult(kPlayResultFailed);
    SendStatusKey("AUDIO_LOCAL_STREAM_CONNECTION_FAILURE");
}

void TBrisvalAudioMain::StartServiceStream()
{
    if (active)
        StopPlayback();
    nextUrlPending = 0;
    urlStream = 0;
    // Without the stream clients no URL of the document can be connected.
    if (alarmMode) {
        PlayLocalFile(TMAString(kAlarmFile), true);
        return;
    }
    if (controller != nullptr)
        SendPlayResult(kPlayResultFailed);
    SendStatusKey("AUDIO_CONNECTION_FAILURE");
}

void TBrisvalAudioMain::StopPlayback()
{
    stopRequested = 1;
    if (!active)
        return;
    if (!networkStream || connectionClosed) {
        SendStatus("");
        EndPlayback();
    }
    // A connected stream client is closed here; its close ends the playback.
}

void TBrisvalAudioMain::EndPlayback()
{
    if (!active)
        return;
    // Asked for: the device's queue is dropped; ended on its own: it plays out.
    player->Stop(stopRequested == 0);
    connectionClosed = 1;
    paused = 0;
    connectionBytes = 0;
    active = 0;
    if (!quiet && !stopRequested && controller != nullptr)
        SendStopped();
    AddListeningTime();
    SendAsset();
}

void TBrisvalAudioMain::TogglePause()
{
    if (!active)
        return;
    if (paused) {
        if (!networkStream) {
            SendPositionRunning(position);
            player->TogglePause(false);
            seekPending = 0;
        } else {
            player->TogglePause(false);
            StartListening();
        }
        paused = 0;
        return;
    }
    int64_t bytes = 0, seconds = 0;
    int rate = 0, length = 0;
    if (player->GetPosition(bytes, seconds, rate, length)) {
        position = static_cast<int>(seconds);
        bytesPerSecond = rate;
        if (!networkStream)
            byteOffset = static_cast<int>(std::min<int64_t>(bytes, INT_MAX));
        if (length != 0)
            duration = length;
    }
    if (duration == 0 && bytesPerSecond > 0 && !networkStream)
        duration = fileSize / bytesPerSecond;
    SendPositionHeld(position);
    paused = 1;
    player->TogglePause(false);
    if (networkStream)
        AddListeningTime();
}

void TBrisvalAudioMain::Seek(int t)
{
    if (!active)
        return;
    int64_t bytes = 0, seconds = 0;
    int rate = 0, length = 0;
    if (player->GetPosition(bytes, seconds, rate, length)) {
        position = static_cast<int>(seconds);
        bytesPerSecond = rate;
    }
    // Before the byte rate is known an offset cannot be computed: a local
    // file then seeks by time, a stream does not seek.
    const bool rateKnown = bytesPerSecond > 0;
    const int64_t offset = rateKnown ? static_cast<int64_t>(bytesPerSecond) * t : -1;
    if (!networkStream) {
        position = t;
        byteOffset = offset >= 0 ? static_cast<int>(std::min<int64_t>(offset, INT_MAX)) : 0;
        player->Seek(offset, t);
        if (active)
            SendPositionHeld(position);
        return;
    }
    if (!liveStream && rateKnown) {
        seekPending = 1;
        byteOffset = static_cast<int>(std::min<int64_t>(offset, INT_MAX));
        position = t;
        // The stream client's close asks for the reconnect at the offset.
    }
}

// ---------------------------------------------------------------- player

void TBrisvalAudioMain::CloseStream(TBrisvalAudioPlayer*)
{
    // Closes the current stream client when it is connected.
}

void TBrisvalAudioMain::OnTitle(TBrisvalAudioPlayer*, const char* text) { SendTitle(text); }

void TBrisvalAudioMain::OnStatusText(TBrisvalAudioPlayer*, const char* text) { SendStatus(text); }

void TBrisvalAudioMain::Throttle(TBrisvalAudioPlayer*)
{
    // The current stream client's read rate := 1000 bytes per second.
}

void TBrisvalAudioMain::Unthrottle(TBrisvalAudioPlayer*)
{
    // The current stream client's read rate := unlimited.
}

void TBrisvalAudioMain::OnEndOfStream(TBrisvalAudioPlayer*, bool unsupported)
{
    if (!networkStream) {
        if (!alarmMode) {
            SendStatus("");
            EndPlayback();
            return;
        }
        // An alarm keeps sounding: the file starts again from its beginning.
        player->Stop(true);
        player->StartFile(filePath.GetString());
        position = 0;
        byteOffset = 0;
        SendPositionHeld(0);
        return;
    }
    if (unsupported)
        formatUnsupported = 1;
    SendStatus("");
    EndPlayback();
}

void TBrisvalAudioMain::OnBuffering(TBrisvalAudioPlayer*, bool buffering)
{
    if (!liveStream) {
        if (!buffering) {
            SendPositionRunning(position);
        } else {
            int64_t bytes = 0, seconds = 0;
            int rate = 0, length = 0;
            player->GetPosition(bytes, seconds, rate, length);
            position = static_cast<int>(seconds);
            if (length != 0)
                duration = length;
            SendPositionHeld(position);
        }
    }
    if (buffering)
        AddListeningTime();
    else
        StartListening();
}

void TBrisvalAudioMain::OnFormat(TBrisvalAudioPlayer*, const char*)
{
    // Paces a URL stream's client by its format once the codec is known.
}

void TBrisvalAudioMain::PumpNetwork(TBrisvalAudioPlayer*)
{
    if (connectionBytes >= static_cast<uint32_t>(kPumpByteLimit))
        return;
    // Bounded: a stream that sends nothing, a stop signal or a waiting play
    // command ends the wait; the controller is served meanwhile.
    const int64_t deadline = clock.MonotonicUs() + int64_t{kPumpLimitSeconds} * 1000000;
    while (player->RingFill() == 0 && !connectionClosed && !stop && deferredFrames.empty() &&
           active && clock.MonotonicUs() < deadline) {
        fd_set readSet = masterSet;
        timeval timeout{kPumpSelectSeconds, 0};
        if (select(FD_SETSIZE, &readSet, nullptr, nullptr, &timeout) < 0)
            continue;
        if (controller != nullptr)
            controller->OnReadable(readSet);
    }
}

// ---------------------------------------------------------------- codec

void TBrisvalAudioMain::CheckCodec()
{
    char text[5];
    // A register that cannot be read counts as lost, every time alike.
    if (CodecRegisters::Read("reg5c", text) && std::strcmp(text, "000b") == 0) {
        char rate[5];
        if (CodecRegisters::Read("reg2c", rate))
            std::memcpy(savedRateRegister, rate, sizeof rate);
        return;
    }
    CodecRegisters::Write("reg00", "ffff");
    CodecRegisters::Write("reg2a", "0001");
    CodecRegisters::Write("reg5c", "000b");
    CodecRegisters::Write("reg66", "8010");
    CodecRegisters::Write("reg6a", "7850");
    CodecRegisters::Write("reg6c", "0030");
    CodecRegisters::Write("reg2c", savedRateRegister);
    if (!muted) {
        player->SetVolume(1, true);
        player->SetVolume(volumeIndex, true);
    } else {
        player->SetVolume(2, true);
        player->SetVolume(1, true);
    }
}
