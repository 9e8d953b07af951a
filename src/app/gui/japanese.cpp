/*
 * Translates the desktop's English texts into Japanese from a fixed table of pairs, which is
 * turned into a hash on the first lookup. japanese_text answers one English text, or a null
 * QString when the table lacks it. JapaneseTranslator hands every tr() lookup to japanese_text.
 * install_japanese_texts installs Qt's own Japanese catalogue when it can be loaded, then the
 * table translator. Qt asks the most recently installed translator first, so the table is tried
 * first and Qt's catalogue answers the texts it lacks.
 */
#include "app/gui/japanese.hpp"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace atmap::gui {
namespace {

// One row of the table: the exact English passed to tr() and the Japanese shown in its place.
struct Pair {
    // Must match the source text byte for byte, with its & mnemonic and %n markers, or the lookup
    // misses and the English stays on screen.
    const char* en;
    // Keeps the same %n markers but may put them in another order, as in "候補 %2 個のうち %1 個":
    // QString::arg fills markers by number, not by position.
    const char* ja;
};

// Mnemonics are kept as "(&F)" after the Japanese, as Japanese menus show them.
constexpr Pair TEXTS[] = {
    {"&File", "ファイル(&F)"},
    {"&Open recording...", "記録を開く(&O)..."},
    {"Open recording", "記録を開く"},
    {"Recordings (*.dat)", "記録 (*.dat)"},
    {"&Save window picture as PNG...", "ウィンドウの画像をPNGで保存(&S)..."},
    {"Save window picture as PNG", "ウィンドウの画像をPNGで保存"},
    {"PNG images (*.png)", "PNG画像 (*.png)"},
    {"E&xit", "終了(&X)"},
    {"Messages", "メッセージ"},
    {"Commands", "コマンド"},
    {"Select (s)", "波形選択 (s)"},
    {"Compute (c)", "全波形計算 (c)"},
    {"Save (d)", "保存 (d)"},
    {"Exit (x)", "終了 (x)"},
    {"Yes (y)", "はい (y)"},
    {"No (n)", "いいえ (n)"},
    {"Types %1 and Enter where the program asks", "プログラムが尋ねているところに %1 と Enter を入力します"},
    {"&View", "表示(&V)"},
    {"&Guides on the home view", "ホーム画面のガイド(&G)"},
    {"&Scale pictures to fit their windows", "画像をウィンドウに合わせて縮小(&S)"},
    {"&Copy messages", "メッセージをコピー(&C)"},
    {"Save &messages...", "メッセージを保存(&M)..."},
    {"Save messages", "メッセージを保存"},
    {"Text files (*.txt)", "テキストファイル (*.txt)"},
    {"The messages could not be saved as %1.", "メッセージを %1 として保存できませんでした。"},
    {"atmap", "atmap"},
    {"&Window", "ウィンドウ(&W)"},
    {"&Tile", "並べて表示(&T)"},
    {"&Cascade", "重ねて表示(&C)"},
    {"&Help", "ヘルプ(&H)"},
    {"&About atmap", "atmapについて(&A)"},
    {"About atmap", "atmapについて"},
    {"%1 of %2 candidates matched at coefficient %3 or more", "候補 %2 個のうち %1 個が係数 %3 以上で一致"},
    {"The recording's name has been read already; this run goes on with it. Start atmap again to open %1.",
     "記録の名前は読み込み済みです。この実行はその記録で続きます。%1 を開くには atmap を起動し直してください。"},
    {"Main window", "メインウィンドウ"},
    {"Commands (unit %1)", "コマンド (unit %1)"},
    {"Chart page %1 (unit %2)", "チャート %1 ページ (unit %2)"},
    {"Map - median of %1 beats", "マップ - %1 拍の中央値"},
    {"Map - beat %1 (click a tile on a chart page)", "マップ - %1 拍目 (チャートの心拍をクリック)"},
    {"atmap - finished", "atmap - 終了しました"},
    {"atmap - stopped by an error", "atmap - エラーで停止しました"},
    {"The run stopped on an input/output error:\n\n%1", "入出力エラーで停止しました:\n\n%1"},
    {"The run goes on without this output:\n\n%1", "次の出力なしで続けます:\n\n%1"},
    {"The computed activation times are not saved. Close and discard them?",
     "計算した興奮到達時間は保存されていません。破棄して閉じますか?"},
    {"The program stopped on an error. Close the frame to leave.",
     "エラーで停止しました。ウィンドウを閉じて終了してください。"},
    {"The program has finished. Close the frame to leave.", "終了しました。ウィンドウを閉じてください。"},
    {"Ending the run...", "終了しています..."},
    {"Type the answer in %1 and press Enter.", "%1 に答えを入力して Enter を押してください。"},
    {"Click in %1 with the left or right button.", "%1 を左または右ボタンでクリックしてください。"},
    {"Working...", "処理中..."},
    {"Select the window to save first.", "保存するウィンドウを先に選んでください。"},
    {"The picture could not be saved as %1.", "画像を %1 として保存できませんでした。"},
    {"selectable 0.2 - 3.0 s", "選択できる範囲 0.2 - 3.0 秒"},
    {"Display leads %1, %2, %3 (lead %1 gives the template)", "表示する誘導 %1, %2, %3 (誘導 %1 が基準波形)"},
    {"beat at %1 ms", "%1 msの心拍"},
    {"%1 ms: outside 0.2 - 3.0 s", "%1 ms: 0.2 - 3.0 秒の範囲外"},
    {"&Beat editor", "心拍エディタ(&B)"},
    {"Beat editor", "心拍エディタ"},
    {"Previous beat", "前の心拍"},
    {"Next beat", "次の心拍"},
    {"Undo", "元に戻す"},
    {"Redo", "やり直す"},
    {"Exclude beat", "心拍を除外"},
    {"Save corrections", "修正を保存"},
    {"Drag a mark: it snaps to the steepest fall nearby (Shift: exactly there). "
     "Right click: clear it. Ctrl+click: the automatic mark again.",
     "印をドラッグ: 近くの最も急な下降に合わせます (Shift: その位置に)。右クリック: 印を消す。Ctrl+クリック: 自動の印に戻す。"},
    {"List of leads", "誘導の一覧"},
    {"The corrections of %1 are not saved.", "%1 の修正は保存されていません。"},
    {"Save them in %1?", "%1 に保存しますか?"},
    {"&Analysis", "解析(&A)"},
    {"Applies to the recording as it is read: the home view, the charts and the saved times see the conditioned signals",
     "記録を読み込むときに適用します: ホーム画面、チャート、保存する時間は処理後の信号によります"},
    {"Remove &baseline wander (high-pass 0.5 Hz)", "基線の揺れを除く (0.5 Hz ハイパス)(&B)"},
    {"&Mains hum", "電源ノイズ(&M)"},
    {"&Leave it", "そのまま(&L)"},
    {"Remove 50 Hz and its harmonics", "50 Hz とその高調波を除く"},
    {"Remove 60 Hz and its harmonics", "60 Hz とその高調波を除く"},
    {"Applies to the computed beats: their flags, maps and traces", "計算した心拍に適用します: フラグ、マップ、波形"},
    {"&Detect bad leads", "不良誘導を検出(&D)"},
    {"Measure &recovery times", "回復時間を測る(&R)"},
    {"&Map", "マップ(&M)"},
    {"&Activation time", "興奮到達時間(&A)"},
    {"&Recovery time", "回復時間(&R)"},
    {"A&RI (recovery minus activation)", "ARI (回復時間 - 興奮到達時間)(&R)"},
    {"Electrode &layout...", "電極配置(&L)..."},
    {"Electrode layout", "電極配置"},
    {"Layouts (*.csv)", "電極配置 (*.csv)"},
    {"The layout could not be read:\n\n%1", "電極配置を読み込めませんでした:\n\n%1"},
    {"baseline removed", "基線除去"},
    {"%1 Hz removed", "%1 Hz 除去"},
    {"Conditioned: %1", "信号処理: %1"},
    {" - recovery time", " - 回復時間"},
    {" - ARI", " - ARI"},
    {"The corrections could not be read:\n\n%1", "修正を読み込めませんでした:\n\n%1"},
    {"The corrections could not be saved as %1.", "修正を %1 として保存できませんでした。"},
    {"%1: beat %2 of %3 at %4 ms%5", "%1: %3 拍中 %2 拍目 (%4 ms)%5"},
    {" (excluded)", " (除外)"},
    {"<p><b>atmap</b> version %1</p>"
     "<p>Activation-time mapping of 32-second, 72-channel body-surface ECG recordings.</p>"
     "<p>Recordings are read from and results written to <tt>d:\\data\\map\\</tt>, "
     "which is the folder <tt>%2</tt>.</p>",
     "<p><b>atmap</b> バージョン %1</p>"
     "<p>32秒間・72チャネルの体表面心電図記録から興奮到達時間のマップを作ります。</p>"
     "<p>記録は <tt>d:\\data\\map\\</tt> から読み、結果もそこに書きます。"
     "そのフォルダは <tt>%2</tt> です。</p>"},
};

// A translator that loads no .qm file and answers only from the table.
class JapaneseTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // With no catalogue loaded, the base class would report itself empty; this says it has texts.
    bool isEmpty() const override { return false; }
    // Context, disambiguation and plural count are ignored, so one English text gets the same
    // Japanese in every class. A null result lets Qt try the next translator, and in the end the
    // source text itself.
    QString translate(const char*, const char* source, const char*, int) const override {
        // tr() passes its source as UTF-8 bytes, the same encoding the table keys are decoded
        // from.
        return japanese_text(QString::fromUtf8(source));
    }
};

}  // namespace

// An English text missing from the table gives a null, empty QString. If an English text appeared
// twice, the later row would replace the earlier one on insert.
QString japanese_text(const QString& english) {
    // A function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe. Later calls are only a hash lookup.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Pair& p : TEXTS) t.insert(QString::fromUtf8(p.en), QString::fromUtf8(p.ja));
        return t;
    }();
    return table.value(english);
}

// The texts must be installed before any window is built, because widgets read their tr() texts
// when they are made.
void install_japanese_texts(QCoreApplication& app) {
    // Parented to the application, so it is deleted with it even when loading fails and it is
    // never installed.
    auto* qt = new QTranslator(&app);
    // Looks for Qt's own Japanese catalogue (qtbase plus the Japanese locale suffix) in Qt's
    // translations folder. When it is absent, file dialogs and standard buttons stay in English.
    if (qt->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    // Installed last so it is asked first. For Qt's own texts it returns null, and the qtbase
    // catalogue answers them.
    QCoreApplication::installTranslator(new JapaneseTranslator(&app));
}

}  // namespace atmap::gui
