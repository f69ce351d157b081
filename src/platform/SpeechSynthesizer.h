#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// French speech written to a WAV file by the system's speech synthesizer, espeak-ng. The
// text is read as speech markup, so it may hold silences; it must not come from outside.
namespace SpeechSynthesizer {

// A silence of `milliseconds` inside a text given to speakToWav().
QString silence(int milliseconds);

// Speaks `text` with the French voice into `wavPath`. False when the synthesizer is missing,
// fails or runs past its time limit.
QCoro::Task<bool> speakToWav(QString text, QString wavPath);

} // namespace SpeechSynthesizer
