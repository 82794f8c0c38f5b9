<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>Gavelink</name>
    <message>
        <source>Open Gavelink</source>
        <translation>Gavelink を開く</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>Gavelink Support</source>
        <translation>Gavelink サポート</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>プライバシーポリシー</translation>
    </message>
    <message>
        <source>Terms of Use</source>
        <translation>利用規約</translation>
    </message>
    <message>
        <source>Gavelink Website</source>
        <translation>Gavelink ウェブサイト</translation>
    </message>
    <message>
        <source>Quit Gavelink</source>
        <translation>Gavelink を終了</translation>
    </message>
    <message>
        <source>Quit with requests waiting?</source>
        <translation>未処理のリクエストがありますが終了しますか？</translation>
    </message>
    <message>
        <source>Quitting stops the computer service and interrupts pending approvals. Close the window to keep Gavelink running in the background.</source>
        <translation>終了するとこのコンピュータのサービスが停止し、保留中の承認が中断されます。ウインドウを閉じれば Gavelink はバックグラウンドで動作し続けます。</translation>
    </message>
    <message>
        <source>Keep Running</source>
        <translation>実行を続ける</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>起動中…</translation>
    </message>
    <message>
        <source>running</source>
        <translation>実行中</translation>
    </message>
    <message>
        <source>error: %1</source>
        <translation>エラー：%1</translation>
    </message>
    <message>
        <source>error: approval storage unavailable</source>
        <translation>エラー：承認の保存領域を利用できません</translation>
    </message>
    <message>
        <source>Local record storage unavailable. Decisions are not confirmed; check local storage and retry.</source>
        <translation>ローカル記録の保存領域を利用できません。決定は確認されていません。ローカルの保存領域を確認して再試行してください。</translation>
    </message>
    <message>
        <source>Enter a name with 1–80 characters and no control characters.</source>
        <translation>制御文字を含まない 1～80 文字の名前を入力してください。</translation>
    </message>
    <message>
        <source>This iPhone is no longer paired. Close this dialog and check the device list.</source>
        <translation>この iPhone はペアリングされていません。このダイアログを閉じて、デバイスの一覧を確認してください。</translation>
    </message>
    <message>
        <source>Could not save the device name. Check storage access and try again.</source>
        <translation>デバイス名を保存できませんでした。保存領域へのアクセスを確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Could not finish removing this pairing. Reopen Gavelink and retry.</source>
        <translation>このペアリングの削除を完了できませんでした。Gavelink を開き直して再試行してください。</translation>
    </message>
    <message>
        <source>Remote notifications are unavailable</source>
        <translation>リモート通知を利用できません</translation>
    </message>
    <message>
        <source>Computer service is unavailable</source>
        <translation>このコンピュータのサービスを利用できません</translation>
    </message>
    <message>
        <source>Service is not using the default Hook port</source>
        <translation>サービスが既定のフックポートを使用していません</translation>
    </message>
    <message>
        <source>Paired · Push registrations: %1</source>
        <translation>ペアリング済み · プッシュ登録：%1</translation>
    </message>
    <message>
        <source>Not paired</source>
        <translation>未ペアリング</translation>
    </message>
    <message>
        <source>Paired · Notification registration pending</source>
        <translation>ペアリング済み · 通知の登録待ち</translation>
    </message>
    <message>
        <source>Paired · Notification registration unknown</source>
        <translation>ペアリング済み · 通知の登録状況は不明</translation>
    </message>
    <message>
        <source>Local connections may still work.</source>
        <translation>ローカル接続は引き続き利用できる場合があります。</translation>
    </message>
    <message>
        <source>The computer service is not running.</source>
        <translation>このコンピュータのサービスは実行されていません。</translation>
    </message>
    <message>
        <source>The service port differs from the default Hook port. Confirm the agent uses the same port.</source>
        <translation>サービスのポートが既定のフックポートと異なります。エージェントが同じポートを使用していることを確認してください。</translation>
    </message>
    <message>
        <source>Remote notifications are disabled by the launch environment.</source>
        <translation>リモート通知は起動時の環境設定により無効になっています。</translation>
    </message>
    <message>
        <source>The push service is not configured.</source>
        <translation>プッシュサービスが設定されていません。</translation>
    </message>
    <message>
        <source>The push service configuration is invalid.</source>
        <translation>プッシュサービスの設定が無効です。</translation>
    </message>
    <message>
        <source>The push service cannot be reached: libcurl could not be loaded.</source>
        <translation>プッシュサービスに接続できません：libcurl を読み込めませんでした。</translation>
    </message>
    <message>
        <source>Notification storage could not be read.</source>
        <translation>通知の保存領域を読み取れませんでした。</translation>
    </message>
    <message>
        <source>Gavelink could not start: %1</source>
        <translation>Gavelink を起動できませんでした: %1</translation>
    </message>
    <message>
        <source>Gavelink cannot use the approval database %1: %2. The file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and history recorded before are lost.</source>
        <translation>承認データベース %1 を使用できません: %2。ファイルは変更されていません。このファイルを削除すると Gavelink は空の承認履歴で起動し、それまでに記録された承認と履歴は失われます。</translation>
    </message>
    <message>
        <source>Gavelink cannot use the approval database %1: the row with key %3 in the table %2 cannot be read (%4). The file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and history recorded before are lost.</source>
        <translation>承認データベース %1 を使用できません: テーブル %2 のキー %3 の行を読み取れません（%4）。ファイルは変更されていません。このファイルを削除すると Gavelink は空の承認履歴で起動し、それまでに記録された承認と履歴は失われます。</translation>
    </message>
    <message>
        <source>Gavelink cannot use the pairing file %1: %2. The file was left unchanged. If you remove it, Gavelink starts without paired phones: every phone has to pair again.</source>
        <translation>ペアリングファイル %1 を使用できません: %2。ファイルは変更されていません。このファイルを削除すると Gavelink はペアリング済みの電話なしで起動し、すべての電話をもう一度ペアリングする必要があります。</translation>
    </message>
    <message>
        <source>Damaged preferences were set aside</source>
        <translation>破損した環境設定を退避しました</translation>
    </message>
    <message>
        <source>Gavelink could not read its preferences and uses its default settings.</source>
        <translation>Gavelink は環境設定を読み取れなかったため、既定の設定を使用しています。</translation>
    </message>
    <message>
        <source>The file %1 was moved to %2.</source>
        <translation>ファイル %1 は %2 に移動されました。</translation>
    </message>
    <message>
        <source>The file %1 could not be moved aside.</source>
        <translation>ファイル %1 を退避できませんでした。</translation>
    </message>
    <message>
        <source>Project folders it listed: %1. Until they are added again, agents' requests pass Gavelink by.</source>
        <translation>登録されていたプロジェクトフォルダ: %1。再び追加するまで、エージェントのリクエストは Gavelink を経由しません。</translation>
    </message>
    <message>
        <source>Settings it held: %1.</source>
        <translation>含まれていた設定: %1。</translation>
    </message>
    <message>
        <source>No setting could be read from it.</source>
        <translation>読み取れた設定はありません。</translation>
    </message>
    <message>
        <source>Open Settings to Copy Diagnostics</source>
        <translation>設定を開いて診断情報をコピー</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概要</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>デバイス</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>プロジェクト</translation>
    </message>
    <message>
        <source>Integrations</source>
        <translation>連携</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Show Sidebar</source>
        <translation>サイドバーを表示</translation>
    </message>
    <message>
        <source>Hide Sidebar</source>
        <translation>サイドバーを非表示</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>サイドバー</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Running in background</source>
        <translation>バックグラウンドで実行中</translation>
    </message>
    <message>
        <source>Service unavailable</source>
        <translation>サービスを利用できません</translation>
    </message>
    <message>
        <source>Closing this window keeps Gavelink running.</source>
        <translation>このウインドウを閉じても Gavelink は動作し続けます。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Full request</source>
        <translation>リクエスト全文</translation>
    </message>
    <message>
        <source>About this request</source>
        <translation>このリクエストについて</translation>
    </message>
    <message>
        <source>Agent</source>
        <translation>エージェント</translation>
    </message>
    <message>
        <source>Working directory</source>
        <translation>作業ディレクトリ</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>コピーしました</translation>
    </message>
    <message>
        <source>Copy Diagnostic Information</source>
        <translation>診断情報をコピー</translation>
    </message>
    <message>
        <source>Pending approvals unavailable</source>
        <translation>保留中の承認を取得できません</translation>
    </message>
    <message>
        <source>Pending approvals: %1</source>
        <translation>保留中の承認：%1</translation>
    </message>
    <message>
        <source>No requests waiting</source>
        <translation>待機中のリクエストはありません</translation>
    </message>
    <message>
        <source>Waiting for your decision: %1</source>
        <translation>あなたの判断待ち：%1</translation>
    </message>
    <message>
        <source>Review Request</source>
        <translation>リクエストを確認</translation>
    </message>
    <message>
        <source>View All Requests</source>
        <translation>すべてのリクエストを表示</translation>
    </message>
    <message>
        <source>Active sessions: %1</source>
        <translation>アクティブなセッション：%1</translation>
    </message>
    <message>
        <source>Unconfirmed sessions: %1</source>
        <translation>未確認のセッション：%1</translation>
    </message>
    <message>
        <source>%1 · %2 · %3</source>
        <translation>%1 · %2 · %3</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>Connections and configuration</source>
        <translation>接続と設定</translation>
    </message>
    <message>
        <source>Computer service</source>
        <translation>コンピュータのサービス</translation>
    </message>
    <message>
        <source>iPhone notifications</source>
        <translation>iPhone の通知</translation>
    </message>
    <message>
        <source>Agent integrations</source>
        <translation>エージェント連携</translation>
    </message>
    <message>
        <source>Listening to {0, plural, one {# project} other {# projects}}</source>
        <translation>{0, plural, other {# 件のプロジェクトを監視中}}</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>利用不可</translation>
    </message>
    <message>
        <source>Address unavailable · Port: %1</source>
        <translation>アドレスを取得できません · ポート：%1</translation>
    </message>
    <message>
        <source>Setup complete</source>
        <translation>セットアップ完了</translation>
    </message>
    <message>
        <source>First-time setup</source>
        <translation>初回セットアップ</translation>
    </message>
    <message>
        <source>Install Gavelink</source>
        <translation>Gavelink をインストール</translation>
    </message>
    <message>
        <source>Pair an iPhone</source>
        <translation>iPhone をペアリング</translation>
    </message>
    <message>
        <source>Connect an agent</source>
        <translation>エージェントを接続</translation>
    </message>
    <message>
        <source>Choose your first project</source>
        <translation>最初のプロジェクトを選択</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Not done yet</source>
        <translation>未完了</translation>
    </message>
    <message>
        <source>You can leave setup at any time. To verify delivery, run a task with a connected agent in a selected project, then check your iPhone or Apple Watch.</source>
        <translation>セットアップはいつでも終了できます。配信を確認するには、選択したプロジェクトで接続済みのエージェントにタスクを実行させ、iPhone または Apple Watch を確認してください。</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>折りたたむ</translation>
    </message>
    <message>
        <source>Updates frequently</source>
        <translation>頻繁に更新されます</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>展開</translation>
    </message>
    <message>
        <source>Codex setup incomplete</source>
        <translation>Codex のセットアップが未完了</translation>
    </message>
    <message>
        <source>Claude Code setup incomplete</source>
        <translation>Claude Code のセットアップが未完了</translation>
    </message>
    <message>
        <source>Review app location</source>
        <translation>アプリの場所を確認</translation>
    </message>
    <message>
        <source>Settings unreadable</source>
        <translation>設定を読み取れません</translation>
    </message>
    <message>
        <source>None enabled</source>
        <translation>有効な項目なし</translation>
    </message>
    <message>
        <source>Codex awaiting trust</source>
        <translation>Codex の信頼待ち</translation>
    </message>
    <message>
        <source>Codex awaiting renewed trust</source>
        <translation>Codex の再信頼待ち</translation>
    </message>
    <message>
        <source>Codex hooks disabled</source>
        <translation>Codex のフックが無効</translation>
    </message>
    <message>
        <source>Codex trust unknown</source>
        <translation>Codex の信頼状況は不明</translation>
    </message>
    <message>
        <source>Work status</source>
        <translation>作業状況</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>すべて表示</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>拒否</translation>
    </message>
    <message>
        <source>Allow once</source>
        <translation>1回だけ許可</translation>
    </message>
    <message>
        <source>Check result</source>
        <translation>結果を確認</translation>
    </message>
    <message>
        <source>Decision recorded</source>
        <translation>決定を記録しました</translation>
    </message>
    <message>
        <source>This request has finished.</source>
        <translation>このリクエストは終了しました。</translation>
    </message>
    <message>
        <source>Pending approval</source>
        <translation>承認待ち</translation>
    </message>
    <message>
        <source>View full request</source>
        <translation>リクエスト全文を表示</translation>
    </message>
    <message>
        <source>Checking request…</source>
        <translation>リクエストを確認中…</translation>
    </message>
    <message>
        <source>Submitting decision…</source>
        <translation>決定を送信中…</translation>
    </message>
    <message>
        <source>Result not confirmed. Check before trying again.</source>
        <translation>結果は確認されていません。再試行する前に確認してください。</translation>
    </message>
    <message>
        <source>Request connection lost.</source>
        <translation>リクエストの接続が切断されました。</translation>
    </message>
    <message>
        <source>Request expired.</source>
        <translation>リクエストの有効期限が切れました。</translation>
    </message>
    <message>
        <source>Recorded: Approved once</source>
        <translation>記録済み：1回だけ許可</translation>
    </message>
    <message>
        <source>Recorded: Denied</source>
        <translation>記録済み：拒否</translation>
    </message>
    <message>
        <source>Untitled session</source>
        <translation>無題のセッション</translation>
    </message>
    <message>
        <source>Subagents: %1</source>
        <translation>サブエージェント：%1</translation>
    </message>
    <message>
        <source>Last evidence: %1</source>
        <translation>最後の動作確認：%1</translation>
    </message>
    <message>
        <source>Running for %1</source>
        <translation>%1 実行中</translation>
    </message>
    <message>
        <source>Started %1</source>
        <translation>%1 に開始</translation>
    </message>
    <message>
        <source>Last evidence</source>
        <translation>最後の動作確認</translation>
    </message>
    <message>
        <source>No longer active</source>
        <translation>アクティブではなくなりました</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>バックグラウンド</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>作業中</translation>
    </message>
    <message>
        <source>Pending approvals: —</source>
        <translation>保留中の承認：—</translation>
    </message>
    <message>
        <source>Active sessions: —</source>
        <translation>アクティブなセッション：—</translation>
    </message>
    <message>
        <source>Previous approval data as of %1</source>
        <translation>%1 時点の以前の承認データ</translation>
    </message>
    <message>
        <source>Pending approvals</source>
        <translation>保留中の承認</translation>
    </message>
    <message>
        <source>Loading requests…</source>
        <translation>リクエストを読み込み中…</translation>
    </message>
    <message>
        <source>Requests unavailable</source>
        <translation>リクエストを取得できません</translation>
    </message>
    <message>
        <source>Hidden: {0, plural, one {# approval} other {# approvals}} · {1, plural, one {# session} other {# sessions}}</source>
        <translation>非表示：承認 {0} 件 · セッション {1} 件</translation>
    </message>
    <message>
        <source>Waiting for the session list…</source>
        <translation>セッションの一覧を待っています…</translation>
    </message>
    <message>
        <source>Session tracking is turned off.</source>
        <translation>セッションの追跡はオフです。</translation>
    </message>
    <message>
        <source>Could not run claude agents; Claude Code sessions rely on hooks alone.</source>
        <translation>claude agents を実行できませんでした。Claude Code のセッションはフックのみで把握しています。</translation>
    </message>
    <message>
        <source>Status unavailable for Claude Code; sessions are known only through hooks.</source>
        <translation>Claude Code の状態を取得できません。セッションはフックを通じてのみ把握しています。</translation>
    </message>
    <message>
        <source>No active sessions seen.</source>
        <translation>アクティブなセッションは見つかっていません。</translation>
    </message>
    <message>
        <source>No active sessions</source>
        <translation>アクティブなセッションはありません</translation>
    </message>
    <message>
        <source>Add iPhone</source>
        <translation>iPhone を追加</translation>
    </message>
    <message>
        <source>Manual connection</source>
        <translation>手動で接続</translation>
    </message>
    <message>
        <source>Computer address</source>
        <translation>コンピュータのアドレス</translation>
    </message>
    <message>
        <source>Pairing code</source>
        <translation>ペアリングコード</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>アドレス</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Open Gavelink on your iPhone and scan this code. Keep both devices on the same trusted local network.</source>
        <translation>iPhone で Gavelink を開いてこのコードを読み取ってください。両方のデバイスを同じ信頼できるローカルネットワークに接続しておいてください。</translation>
    </message>
    <message>
        <source>One use, valid for five minutes. Local network traffic is not encrypted; pair only on a network you trust.</source>
        <translation>1回限り、5分間有効です。ローカルネットワークの通信は暗号化されていません。信頼できるネットワークでのみペアリングしてください。</translation>
    </message>
    <message>
        <source>Pairing QR code</source>
        <translation>ペアリング用 QR コード</translation>
    </message>
    <message>
        <source>Generate a code to show the QR here</source>
        <translation>コードを生成するとここに QR コードが表示されます</translation>
    </message>
    <message>
        <source>Select an address</source>
        <translation>アドレスを選択</translation>
    </message>
    <message>
        <source>No usable IPv4 address for QR pairing. You can still use discovery or enter an IPv6 address on the iPhone.</source>
        <translation>QR ペアリングに使える IPv4 アドレスがありません。検出機能を使うか、iPhone で IPv6 アドレスを入力することはできます。</translation>
    </message>
    <message>
        <source>Choose an address explicitly when using a VPN or shared network.</source>
        <translation>VPN や共有ネットワークを使用している場合は、アドレスを明示的に選択してください。</translation>
    </message>
    <message>
        <source>Not generated</source>
        <translation>未生成</translation>
    </message>
    <message>
        <source>{0} left · {1, plural, one {# attempt left} other {# attempts left}}</source>
        <translation>残り {0} · あと {1} 回試行可能</translation>
    </message>
    <message>
        <source>Code expired. Generate a new code.</source>
        <translation>コードの有効期限が切れました。新しいコードを生成してください。</translation>
    </message>
    <message>
        <source>Code used or unavailable. Generate a new code.</source>
        <translation>コードは使用済みか利用できません。新しいコードを生成してください。</translation>
    </message>
    <message>
        <source>Refresh Pairing Code</source>
        <translation>ペアリングコードを更新</translation>
    </message>
    <message>
        <source>Generate Pairing Code</source>
        <translation>ペアリングコードを生成</translation>
    </message>
    <message>
        <source>Waiting for the local service to start.</source>
        <translation>ローカルサービスの起動を待っています。</translation>
    </message>
    <message>
        <source>Paired iPhones</source>
        <translation>ペアリング済みの iPhone</translation>
    </message>
    <message>
        <source>No iPhones paired yet.</source>
        <translation>まだ iPhone がペアリングされていません。</translation>
    </message>
    <message>
        <source>An iPhone with an older Gavelink could not pair. Update Gavelink on that iPhone, then pair again.</source>
        <translation>古い Gavelink を使っている iPhone をペアリングできませんでした。その iPhone の Gavelink をアップデートしてから、もう一度ペアリングしてください。</translation>
    </message>
    <message>
        <source>Push registrations could not be read. Check diagnostics in Settings.</source>
        <translation>プッシュ登録を読み取れませんでした。「設定」の診断情報を確認してください。</translation>
    </message>
    <message>
        <source>Allow Gavelink notifications on the iPhones awaiting registration, then open Gavelink and connect to this computer.</source>
        <translation>登録待ちの iPhone で Gavelink の通知を許可し、Gavelink を開いてこのコンピュータに接続してください。</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>名前を変更</translation>
    </message>
    <message>
        <source>Remove Pairing</source>
        <translation>ペアリングを解除</translation>
    </message>
    <message>
        <source>Update Gavelink on this iPhone</source>
        <translation>この iPhone の Gavelink をアップデートしてください</translation>
    </message>
    <message>
        <source>Registration unknown</source>
        <translation>登録状況は不明</translation>
    </message>
    <message>
        <source>Push registered</source>
        <translation>プッシュ登録済み</translation>
    </message>
    <message>
        <source>Awaiting registration</source>
        <translation>登録待ち</translation>
    </message>
    <message>
        <source>Remove this iPhone?</source>
        <translation>この iPhone を削除しますか？</translation>
    </message>
    <message>
        <source>This iPhone will lose access to this computer. Pair it again to reconnect.</source>
        <translation>この iPhone はこのコンピュータにアクセスできなくなります。再接続するには、もう一度ペアリングしてください。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Rename iPhone</source>
        <translation>iPhone の名前を変更</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>デバイス名</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message>
        <source>Choose Folder…</source>
        <translation>フォルダを選択…</translation>
    </message>
    <message>
        <source>Project folder</source>
        <translation>プロジェクトフォルダ</translation>
    </message>
    <message>
        <source>Projects outside this list continue without Gavelink alerts or approvals.</source>
        <translation>この一覧にないプロジェクトは、Gavelink の通知や承認なしでそのまま動作します。</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Subfolders are included. Removing a project stops routing new events; it does not cancel requests already waiting for a decision.</source>
        <translation>サブフォルダも含まれます。プロジェクトを削除すると新しいイベントは転送されなくなりますが、すでに判断待ちのリクエストは取り消されません。</translation>
    </message>
    <message>
        <source>Choose an existing folder using its full path.</source>
        <translation>既存のフォルダをフルパスで指定してください。</translation>
    </message>
    <message>
        <source>Connect Claude Code</source>
        <translation>Claude Code を接続</translation>
    </message>
    <message>
        <source>Notify when Claude finishes a turn.</source>
        <translation>Claude が応答を終えたときに通知します。</translation>
    </message>
    <message>
        <source>Waiting alerts</source>
        <translation>待機の通知</translation>
    </message>
    <message>
        <source>Notify when input or confirmation is needed. Respond in Claude.</source>
        <translation>入力や確認が必要なときに通知します。応答は Claude で行います。</translation>
    </message>
    <message>
        <source>Question and plan alerts</source>
        <translation>質問とプランの通知</translation>
    </message>
    <message>
        <source>Show questions and plans. Reply or confirm in Claude.</source>
        <translation>質問とプランを表示します。返信や確認は Claude で行います。</translation>
    </message>
    <message>
        <source>Remote permission approvals</source>
        <translation>リモートでの権限の承認</translation>
    </message>
    <message>
        <source>Approve or deny permission requests on iPhone or Apple Watch.</source>
        <translation>iPhone または Apple Watch で権限のリクエストを承認または拒否します。</translation>
    </message>
    <message>
        <source>Active session list</source>
        <translation>アクティブなセッションの一覧</translation>
    </message>
    <message>
        <source>Show which sessions are still working.</source>
        <translation>作業中のセッションを表示します。</translation>
    </message>
    <message>
        <source>Refresh Status</source>
        <translation>状態を更新</translation>
    </message>
    <message>
        <source>Show Backups</source>
        <translation>バックアップを表示</translation>
    </message>
    <message>
        <source>Complete Approval Setup</source>
        <translation>承認のセットアップを完了</translation>
    </message>
    <message>
        <source>Repair Connection</source>
        <translation>接続を修復</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open the agent configuration backups folder.</source>
        <translation>エージェント設定のバックアップフォルダを開きます。</translation>
    </message>
    <message>
        <source>No configuration backups yet.</source>
        <translation>設定のバックアップはまだありません。</translation>
    </message>
    <message>
        <source>Install Gavelink and start the installed copy before connecting an agent.</source>
        <translation>エージェントを接続する前に、Gavelink をインストールし、インストールしたコピーを起動してください。</translation>
    </message>
    <message>
        <source>Claude Code settings could not be read.</source>
        <translation>Claude Code の設定を読み取れませんでした。</translation>
    </message>
    <message>
        <source>Gavelink will not overwrite settings it cannot safely read.</source>
        <translation>Gavelink は安全に読み取れない設定を上書きしません。</translation>
    </message>
    <message>
        <source>Claude Code was not found. Install and run Claude Code on this computer, then refresh.</source>
        <translation>Claude Code が見つかりません。このコンピュータに Claude Code をインストールして実行してから、更新してください。</translation>
    </message>
    <message>
        <source>Approvals work, but automatic cleanup for subagents is not configured.</source>
        <translation>承認は機能しますが、サブエージェントの自動クリーンアップが設定されていません。</translation>
    </message>
    <message>
        <source>Remote approval setup is incomplete.</source>
        <translation>リモート承認のセットアップが完了していません。</translation>
    </message>
    <message>
        <source>Claude Code also refers to Gavelink at another location. If you moved the app, repair the old entries. If you intentionally use two copies, keep both configurations.</source>
        <translation>Claude Code は別の場所にある Gavelink も参照しています。アプリを移動した場合は古い項目を修復してください。意図して 2 つのコピーを使っている場合は、両方の設定をそのままにしてください。</translation>
    </message>
    <message>
        <source>Review and Repair…</source>
        <translation>確認して修復…</translation>
    </message>
    <message>
        <source>Repair Claude Code connection</source>
        <translation>Claude Code の接続を修復</translation>
    </message>
    <message>
        <source>Replace references to other Gavelink copies with this copy. Existing notification and approval choices are preserved.</source>
        <translation>ほかの Gavelink のコピーへの参照をこのコピーに置き換えます。既存の通知と承認の設定はそのまま保持されます。</translation>
    </message>
    <message>
        <source>Existing commands</source>
        <translation>既存のコマンド</translation>
    </message>
    <message>
        <source>Current app</source>
        <translation>現在のアプリ</translation>
    </message>
    <message>
        <source>Could not save %1 settings</source>
        <translation>%1 の設定を保存できませんでした</translation>
    </message>
    <message>
        <source>Finish configuring %1</source>
        <translation>%1 の設定を完了してください</translation>
    </message>
    <message>
        <source>Connect Codex</source>
        <translation>Codex を接続</translation>
    </message>
    <message>
        <source>Response alerts</source>
        <translation>応答の通知</translation>
    </message>
    <message>
        <source>Complete Codex Setup</source>
        <translation>Codex のセットアップを完了</translation>
    </message>
    <message>
        <source>Repair Codex Connection</source>
        <translation>Codex の接続を修復</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Codex was not found. Install and run Codex on this computer, then refresh.</source>
        <translation>Codex が見つかりません。このコンピュータに Codex をインストールして実行してから、更新してください。</translation>
    </message>
    <message>
        <source>Codex hooks could not be read.</source>
        <translation>Codex のフックを読み取れませんでした。</translation>
    </message>
    <message>
        <source>Codex also refers to another Gavelink copy. Review the commands before repairing its location.</source>
        <translation>Codex は別の Gavelink のコピーも参照しています。場所を修復する前にコマンドを確認してください。</translation>
    </message>
    <message>
        <source>Notify when Codex responds.</source>
        <translation>Codex が応答したときに通知します。</translation>
    </message>
    <message>
        <source>Changes apply to new requests.</source>
        <translation>変更は新しいリクエストから適用されます。</translation>
    </message>
    <message>
        <source>5–500 seconds. No native Codex prompt appears while waiting; unanswered requests return to Codex.</source>
        <translation>5～500 秒。待機中は Codex 本体の確認画面は表示されません。応答のないリクエストは Codex に戻されます。</translation>
    </message>
    <message>
        <source>Codex hook setup is incomplete.</source>
        <translation>Codex のフックのセットアップが完了していません。</translation>
    </message>
    <message>
        <source>Remote approval wait</source>
        <translation>リモート承認の待機時間</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Checking Codex hook trust…</source>
        <translation>Codex のフックの信頼状況を確認中…</translation>
    </message>
    <message>
        <source>Codex hooks need trust</source>
        <translation>Codex のフックの信頼が必要です</translation>
    </message>
    <message>
        <source>Codex hooks need renewed trust</source>
        <translation>Codex のフックの再信頼が必要です</translation>
    </message>
    <message>
        <source>Some Codex hooks are disabled</source>
        <translation>一部の Codex のフックが無効です</translation>
    </message>
    <message>
        <source>Codex hook trust could not be confirmed</source>
        <translation>Codex のフックの信頼状況を確認できませんでした</translation>
    </message>
    <message>
        <source>Review and trust Gavelink's hooks in Codex (/hooks) to enable the integration.</source>
        <translation>連携を有効にするには、Codex（/hooks）で Gavelink のフックを確認して信頼してください。</translation>
    </message>
    <message>
        <source>Gavelink's hook definitions have changed. Review and trust them again in Codex (/hooks).</source>
        <translation>Gavelink のフックの定義が変更されました。Codex（/hooks）で確認して、もう一度信頼してください。</translation>
    </message>
    <message>
        <source>Enable Gavelink's hooks in Codex (/hooks) to restore the integration.</source>
        <translation>連携を元に戻すには、Codex（/hooks）で Gavelink のフックを有効にしてください。</translation>
    </message>
    <message>
        <source>Refresh to try again, or check Gavelink's hooks in Codex (/hooks).</source>
        <translation>更新して再試行するか、Codex（/hooks）で Gavelink のフックを確認してください。</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>システムに従う</translation>
    </message>
    <message>
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>App language</source>
        <translation>アプリの言語</translation>
    </message>
    <message>
        <source>Version and updates</source>
        <translation>バージョンとアップデート</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>%1 (build %2)</source>
        <translation>%1（ビルド %2）</translation>
    </message>
    <message>
        <source>Automatic updates are not available yet. Quit before replacing the app.</source>
        <translation>自動アップデートはまだ利用できません。アプリを置き換える前に終了してください。</translation>
    </message>
    <message>
        <source>Install Gavelink into ~/.local/bin, /usr/local/bin or /usr/bin.</source>
        <translation>Gavelink を ~/.local/bin、/usr/local/bin、/usr/bin のいずれかにインストールしてください。</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>ファイルマネージャで表示</translation>
    </message>
    <message>
        <source>The folder could not be opened</source>
        <translation>フォルダを開けませんでした</translation>
    </message>
    <message>
        <source>Nothing on this computer could open it. Copy its location to open it another way.</source>
        <translation>このコンピュータにはこのフォルダを開けるものがありません。場所をコピーして、別の方法で開いてください。</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>サポート</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>診断</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>サービス</translation>
    </message>
    <message>
        <source>Push service</source>
        <translation>プッシュサービス</translation>
    </message>
    <message>
        <source>Launch override</source>
        <translation>起動時の上書き</translation>
    </message>
    <message>
        <source>Push registrations</source>
        <translation>プッシュ登録</translation>
    </message>
    <message>
        <source>Codex hook trust</source>
        <translation>Codex のフックの信頼</translation>
    </message>
    <message>
        <source>Running environment</source>
        <translation>実行環境</translation>
    </message>
    <message>
        <source>Local record storage is unavailable. Check local storage access and retry.</source>
        <translation>ローカル記録の保存領域を利用できません。ローカルの保存領域へのアクセスを確認して再試行してください。</translation>
    </message>
    <message>
        <source>Hide details</source>
        <translation>詳細を隠す</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>詳細を表示</translation>
    </message>
    <message>
        <source>Current port: %1. Default Hook port: %2. Confirm the agent uses the same port.</source>
        <translation>現在のポート：%1。既定のフックポート：%2。エージェントが同じポートを使用していることを確認してください。</translation>
    </message>
    <message>
        <source>Service and push</source>
        <translation>サービスとプッシュ</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>実行中</translation>
    </message>
    <message>
        <source>Local record storage</source>
        <translation>ローカル記録の保存領域</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>利用可能</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Environment and integrations</source>
        <translation>環境と連携</translation>
    </message>
    <message>
        <source>Build environment</source>
        <translation>ビルド環境</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>本番</translation>
    </message>
    <message>
        <source>Development</source>
        <translation>開発</translation>
    </message>
    <message>
        <source>Environment switching</source>
        <translation>環境の切り替え</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>Application information</source>
        <translation>アプリケーション情報</translation>
    </message>
    <message>
        <source>Git commit</source>
        <translation>Git コミット</translation>
    </message>
    <message>
        <source>Git commit date</source>
        <translation>Git コミット日</translation>
    </message>
    <message>
        <source>Computer protocol version</source>
        <translation>コンピュータのプロトコルバージョン</translation>
    </message>
    <message>
        <source>Last push registration conflict</source>
        <translation>前回のプッシュ登録の競合</translation>
    </message>
    <message>
        <source>iPhone environment</source>
        <translation>iPhone の環境</translation>
    </message>
    <message>
        <source>Computer environment</source>
        <translation>コンピュータの環境</translation>
    </message>
    <message>
        <source>This historical record does not indicate the current notification status.</source>
        <translation>この履歴は現在の通知の状況を示すものではありません。</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>設定済み</translation>
    </message>
    <message>
        <source>Configured by launch environment</source>
        <translation>起動時の環境設定で設定済み</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>無効な設定</translation>
    </message>
    <message>
        <source>Disabled by launch environment</source>
        <translation>起動時の環境設定で無効</translation>
    </message>
    <message>
        <source>Not configured</source>
        <translation>未設定</translation>
    </message>
    <message>
        <source>None</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>有効</translation>
    </message>
    <message>
        <source>Ignored by production build</source>
        <translation>製品版のため無視</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>見つかりません</translation>
    </message>
    <message>
        <source>Setup incomplete</source>
        <translation>セットアップ未完了</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>確認中…</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>信頼済み</translation>
    </message>
    <message>
        <source>Awaiting trust</source>
        <translation>信頼待ち</translation>
    </message>
    <message>
        <source>Awaiting renewed trust</source>
        <translation>再信頼待ち</translation>
    </message>
    <message>
        <source>Result not confirmed. Check on this computer before trying again.</source>
        <translation>結果は確認されていません。再試行する前にこのコンピュータで確認してください。</translation>
    </message>
    <message>
        <source>This computer accepted your approval.</source>
        <translation>このコンピュータが承認を受け付けました。</translation>
    </message>
    <message>
        <source>This computer accepted your rejection.</source>
        <translation>このコンピュータが拒否を受け付けました。</translation>
    </message>
    <message>
        <source>Still pending on this computer. You can choose again.</source>
        <translation>このコンピュータでまだ保留中です。もう一度選択できます。</translation>
    </message>
    <message>
        <source>Processing. Check the result shortly.</source>
        <translation>処理中です。しばらくしてから結果を確認してください。</translation>
    </message>
    <message>
        <source>This computer recorded approval for this request.</source>
        <translation>このコンピュータはこのリクエストの承認を記録しました。</translation>
    </message>
    <message>
        <source>This computer recorded rejection for this request.</source>
        <translation>このコンピュータはこのリクエストの拒否を記録しました。</translation>
    </message>
    <message>
        <source>Remote approval has ended. Check the agent on this computer.</source>
        <translation>リモート承認は終了しました。このコンピュータでエージェントを確認してください。</translation>
    </message>
    <message>
        <source>Not answered in time. Decide on this computer.</source>
        <translation>時間内に応答がありませんでした。このコンピュータで決定してください。</translation>
    </message>
    <message>
        <source>Gavelink lost this request. Decide on this computer.</source>
        <translation>Gavelink はこのリクエストを失いました。このコンピュータで決定してください。</translation>
    </message>
    <message>
        <source>This request is no longer available.</source>
        <translation>このリクエストは利用できなくなりました。</translation>
    </message>
    <message>
        <source>Invalid decision.</source>
        <translation>無効な決定です。</translation>
    </message>
    <message>
        <source>Storage on this computer is unavailable. The decision is not confirmed.</source>
        <translation>このコンピュータのストレージを利用できません。決定は確認されていません。</translation>
    </message>
    <message>
        <source>The setting could not be saved.</source>
        <translation>設定を保存できませんでした。</translation>
    </message>
</context>
</TS>
