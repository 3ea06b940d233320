#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "diagnostics/DebugStatus.h"
#include "diagnostics/GpxTrack.h"
#include "diagnostics/LogRecorder.h"
#include "diagnostics/LogReplay.h"
#include "link/ReplyHandlers.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenuBar;
class QProgressBar;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace travo {

class LinkService;
class Prompts;
class StatusTabs;
class TrendTabs;

// The diagnostics window: the status request twice a second, every status record on five
// tabs, the log recording switch and the log playback controls. Built at start-up, shown and
// hidden by the main window, alive until the tool ends.
class TFormDebug : public QWidget, public StatusReplyHandler {
    Q_OBJECT
public:
    // Milliseconds since 1970-01-01 00:00:00 UTC; injectable so tests can set the time.
    using Clock = std::function<std::int64_t()>;

    // Sends its status requests through `link` and registers for the status replies.
    TFormDebug(LinkService& link, Prompts& prompts, QWidget* parent = nullptr);
    ~TFormDebug() override;

    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Handlers.
    void TimerPollingTimer();
    void TimerLerArquivoTimer();
    void CheckBoxLogClick();
    void Lerarquivogerado1Click();
    void SpBtPauseClick();
    void SpBtVelocidadeClick();
    void Sair1Click();
    void StopLogReplay();
    void ClearStatusLabels();

    // A status reply of any length, live from the tracker.
    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override;

    const DebugMonitorState& state() const { return state_; }
    QTimer* pollingTimer() const { return timerPolling_; }
    QTimer* replayTimer() const { return timerLerArquivo_; }
    QMenuBar* menuBar() const { return menuBar_; }

protected:
    void showEvent(QShowEvent* event) override;    // FormShow
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery, then FormClose

private:
    void BuildMenu(QVBoxLayout* layout);
    void BuildTopStrip(QVBoxLayout* layout);
    void ApplyStatusView(const DebugStatusView& view);
    void PlayEntry(const LogEntry& entry);
    void ShowReplayControls(bool shown);
    void EndRecording();
    void StopRecordingWithMessage(const std::string& message);
    void LinkLost();
    void ShowLinkHealth();
    void SaveTrackPoint(const LogEntry& entry);

    LinkService& link_;
    Prompts& prompts_;
    Clock clock_;
    DebugMonitorState state_;
    LogRecorder recorder_;
    std::string replayPath_;  // the log being played, for the GPX track beside it
    GpxTrackWriter track_;

    QMenuBar* menuBar_ = nullptr;
    QAction* sair1_ = nullptr;
    QAction* lerarquivogerado1_ = nullptr;
    QCheckBox* checkBoxLog_ = nullptr;
    QLabel* nomeArq_ = nullptr;
    QLabel* label545_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QCheckBox* chkSalvarLatLong_ = nullptr;
    QToolButton* spBtPause_ = nullptr;
    QToolButton* spBtVelocidade_ = nullptr;
    QLabel* label548_ = nullptr;
    QLabel* labelSaudeLink_ = nullptr;   // the link's health, live
    QLabel* labelArquivoGpx_ = nullptr;  // where the GPX track goes, during a playback
    StatusTabs* pageControlDebug_ = nullptr;
    TrendTabs* trends_ = nullptr;
    QTimer* timerPolling_ = nullptr;
    QTimer* timerLerArquivo_ = nullptr;
};

}  // namespace travo
