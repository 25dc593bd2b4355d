<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>Notification</name>
    <message>
        <source>%1
Press %2 to try again.</source>
        <translation>%1
%2を押してもう一度試してください。</translation>
    </message>
    <message>
        <source>%1
Reconnecting by itself.</source>
        <translation>%1
自分でつなぎ直します。</translation>
    </message>
    <message>
        <source>%1 redirect to %2</source>
        <translation>%1 %2 へのリダイレクト</translation>
    </message>
    <message numerus="yes">
        <source>(and %n more)</source>
        <translation>
            <numerusform>（ほか %n 件）</numerusform>
        </translation>
    </message>
    <message>
        <source>Authorization refused</source>
        <translation>認証を断られました</translation>
    </message>
    <message>
        <source>Authorize again</source>
        <translation>もう一度認証してください</translation>
    </message>
    <message>
        <source>Check the system clock</source>
        <translation>システムの時計を確かめてください</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP ステータス %1</translation>
    </message>
    <message>
        <source>HTTP status %1: %2</source>
        <translation>HTTP ステータス %1: %2</translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation>ネットワークエラー: %1</translation>
    </message>
    <message>
        <source>No certificate file &quot;veri.cer&quot; was found, first looked for as %1. It holds the PEM certificates of the authorities that the stream&apos;s host is checked against; see the manual page.</source>
        <translation>証明書ファイル &quot;veri.cer&quot; が見つかりません（最初に探した場所: %1）。ストリームのホストを確かめる認証局のPEM証明書を入れるファイルです。詳しくはマニュアルページを見てください。</translation>
    </message>
    <message>
        <source>Nothing arrived for %1 s</source>
        <translation>%1 秒間なにも届きませんでした</translation>
    </message>
    <message>
        <source>Post not sent</source>
        <translation>投稿できませんでした</translation>
    </message>
    <message>
        <source>Service not reached</source>
        <translation>サービスに届きません</translation>
    </message>
    <message>
        <source>Settings are not saved</source>
        <translation>設定は保存されません</translation>
    </message>
    <message>
        <source>Stream back</source>
        <translation>ストリームが戻りました</translation>
    </message>
    <message>
        <source>Stream lost</source>
        <translation>ストリームが切れました</translation>
    </message>
    <message>
        <source>TLS error</source>
        <translation>TLS エラー</translation>
    </message>
    <message>
        <source>The connection to %1 is not trusted: %2</source>
        <translation>%1 への接続は信頼できません: %2</translation>
    </message>
    <message>
        <source>The post did not reach the service: %1</source>
        <translation>投稿がサービスに届きませんでした: %1</translation>
    </message>
    <message>
        <source>The service closed the stream</source>
        <translation>サービスがストリームを閉じました</translation>
    </message>
    <message>
        <source>The service could not be reached during the authorization (%1); nothing was authorized. Check the network, then press %2 again.</source>
        <translation>認証の途中でサービスに届きませんでした（%1）。何も認証されていません。ネットワークを確かめてから、もう一度%2を押してください。</translation>
    </message>
    <message>
        <source>The service refused the PIN (%1): it is wrong or has expired. Press %2 and type the new PIN.</source>
        <translation>サービスがPINを受け付けませんでした（%1）。間違っているか期限切れです。%2を押して新しいPINを入力してください。</translation>
    </message>
    <message>
        <source>The service refused the post: %1</source>
        <translation>サービスが投稿を断りました: %1</translation>
    </message>
    <message>
        <source>The service refused the stored access token (%1: %2).</source>
        <translation>サービスが保存済みのアクセストークンを断りました（%1: %2）。</translation>
    </message>
    <message>
        <source>The service refused to start the authorization (%1): it does not accept this client&apos;s consumer key. Check the consumer key and press %2 again.</source>
        <translation>サービスが認証を始めさせてくれませんでした（%1）。このクライアントのコンシューマーキーが受け付けられていません。コンシューマーキーを確かめてから、もう一度%2を押してください。</translation>
    </message>
    <message>
        <source>The settings folder %1 is not used: it is %2. Settings, commands and the authorization last only until the window is closed.</source>
        <translation>設定フォルダー %1 は使いません（%2）。設定、コマンド、認証はウィンドウを閉じるまでしか残りません。</translation>
    </message>
    <message>
        <source>Timeline not started</source>
        <translation>タイムラインを始められません</translation>
    </message>
    <message>
        <source>check the system clock</source>
        <translation>システムの時計を確かめてください</translation>
    </message>
    <message>
        <source>network error %1</source>
        <translation>ネットワークエラー %1</translation>
    </message>
    <message>
        <source>own posts</source>
        <translation>自分の投稿</translation>
    </message>
    <message>
        <source>stream</source>
        <translation>ストリーム</translation>
    </message>
    <message>
        <source>the service&apos;s clock is %1 s ahead of this system&apos;s; set the system clock right</source>
        <translation>サービスの時計がこのシステムより %1 秒進んでいます。システムの時計を合わせてください</translation>
    </message>
    <message>
        <source>the service&apos;s clock is %1 s behind this system&apos;s; set the system clock right</source>
        <translation>サービスの時計がこのシステムより %1 秒遅れています。システムの時計を合わせてください</translation>
    </message>
    <message>
        <source>「%1」</source>
        <translation>「%1」</translation>
    </message>
    <message>
        <source>reply of %1 bytes too large, read no further</source>
        <translation>%1 バイトの応答は大きすぎるため、それ以上読みませんでした</translation>
    </message>
    <message>
        <source>reply of more than %1 bytes too large, read no further</source>
        <translation>%1 バイトを超える応答は大きすぎるため、それ以上読みませんでした</translation>
    </message>
    <message>
        <source>timed out after %1 s</source>
        <translation>%1 秒で時間切れになりました</translation>
    </message>
    <message>
        <source>The service refused the time of the %1 request (%2): %3. The stream waits for %4 once the clock is right.</source>
        <translation>サービスが %1 のリクエストの時刻を断りました（%2）: %3。時計が正しくなったら、ストリームは%4を待っています。</translation>
    </message>
    <message>
        <source>In the window, press %1, allow access on the page that opens, type the PIN shown there into the PIN field and press %2.</source>
        <translation>ウィンドウで%1を押し、開いたページでアクセスを許可して、表示されたPINをPIN欄に入力し、%2を押してください。</translation>
    </message>
    <message>
        <source>PIN not used</source>
        <translation>PINは使われませんでした</translation>
    </message>
    <message>
        <source>No authorization is under way, so the PIN was not sent. Press %1, then type the PIN of the page that opens.</source>
        <translation>認証が始まっていないので、PINは送っていません。%1を押して、開いたページのPINを入力してください。</translation>
    </message>
    <message>
        <source>Open the authorization page</source>
        <translation>認証ページを開いてください</translation>
    </message>
    <message>
        <source>No browser opened the authorization page. Open this address yourself and type the PIN it shows:
%1</source>
        <translation>ブラウザーが認証ページを開きませんでした。このアドレスを自分で開いて、表示されるPINを入力してください:
%1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1秒</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1分%2秒</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1時間%2分</translation>
    </message>
    <message>
        <source>The service refused the time of the stream&apos;s request. Once the system clock is right, press %1.</source>
        <translation>サービスがストリームのリクエストの時刻を断りました。システムの時計を合わせたら、%1を押してください。</translation>
    </message>
    <message>
        <source>The service refused the stored access token. The stream starts again once %1 has authorized the account.</source>
        <translation>サービスが保存済みのアクセストークンを断りました。%1でアカウントを認証し直すと、ストリームがまた始まります。</translation>
    </message>
    <message>
        <source>Stream stopped</source>
        <translation>ストリームが止まりました</translation>
    </message>
    <message>
        <source>The timeline is live again after %1. Posts of that time may be missing from it.</source>
        <translation>タイムラインが%1ぶりにまた動き出しました。その間のポストは抜けているかもしれません。</translation>
    </message>
    <message>
        <source>No command for this chord</source>
        <translation>このコードに当たるコマンドはありません</translation>
    </message>
    <message>
        <source>Ctrl+%1 is only part of command keys: hold Ctrl until the whole key is typed.</source>
        <translation>Ctrl+%1 はコマンドのキーの一部だけです。キーを全部打つまで Ctrl を押したままにしてください。</translation>
    </message>
    <message>
        <source>No command in key.txt has the key &quot;%1&quot;.</source>
        <translation>key.txt にキー「%1」のコマンドはありません。</translation>
    </message>
    <message>
        <source>line %1 (%2): a double quote is never closed</source>
        <translation>%1 行目（%2）: 二重引用符が閉じていません</translation>
    </message>
    <message>
        <source>line %1 (%2): the text ends at an unquoted &quot;;&quot;</source>
        <translation>%1 行目（%2）: 引用符の外の「;」でテキストが切れています</translation>
    </message>
    <message>
        <source>line %1 (%2): the text is empty</source>
        <translation>%1 行目（%2）: テキストが空です</translation>
    </message>
    <message>
        <source>line %1 (%2): the text is too long for a button</source>
        <translation>%1 行目（%2）: ボタンにするにはテキストが長すぎます</translation>
    </message>
    <message>
        <source>The debug output and the manual page say how to fix each.</source>
        <translation>それぞれの直し方はデバッグ出力とマニュアルページにあります。</translation>
    </message>
    <message numerus="yes">
        <source>key.txt: %n entries need attention</source>
        <translation>
            <numerusform>key.txt: %n 件の項目を直す必要があります</numerusform>
        </translation>
    </message>
    <message>
        <source>Send again</source>
        <translation>もう一度送る</translation>
    </message>
    <message>
        <source>The post is kept for a week to be sent again.</source>
        <translation>このポストは、もう一度送れるよう一週間保管されます。</translation>
    </message>
    <message numerus="yes">
        <source>%n posts were not sent; they are kept for a week until sent again:</source>
        <translation>
            <numerusform>%n件のポストが送れませんでした。もう一度送るまで一週間保管されます:</numerusform>
        </translation>
    </message>
    <message>
        <source>Once it is in place, press %1 in the window to start the timeline.</source>
        <translation>置いたら、ウィンドウの%1を押すとタイムラインが始まります。</translation>
    </message>
    <message>
        <source>The certificate file %1 is over 1 MiB and is not read. It holds the PEM certificates of the authorities that the stream&apos;s host is checked against; see the manual page.</source>
        <translation>証明書ファイル %1 は 1 MiB を超えているため読みません。ストリームのホストを確かめる認証局のPEM証明書を入れるファイルです。詳しくはマニュアルページを見てください。</translation>
    </message>
    <message>
        <source>No certificate file &quot;veri.cer&quot; could be used: %1. Only a file that nobody else can write, in a folder that nobody else can write, is read; see the manual page.</source>
        <translation>使える証明書ファイル &quot;veri.cer&quot; がありません: %1。自分以外の誰も書き込めないファイルで、自分以外の誰も書き込めないフォルダにあるものだけを読みます。詳しくはマニュアルページを見てください。</translation>
    </message>
    <message>
        <source>key.txt line %1</source>
        <translation>key.txt の %1 行目</translation>
    </message>
    <message>
        <source>The text of &quot;%1&quot; (%2) holds an unquoted comma, so it is read as a list and nothing was posted. Put the whole text in double quotes.</source>
        <translation>&quot;%1&quot; のテキスト（%2）に引用符で囲まれていないコンマがあるため、リストとして読まれ、何も投稿されませんでした。テキスト全体をダブルクォートで囲んでください。</translation>
    </message>
    <message>
        <source>The text of &quot;%1&quot; (%2) is empty, so nothing was posted. Write the text after &quot;=&quot;.</source>
        <translation>&quot;%1&quot; のテキスト（%2）が空なので、何も投稿されませんでした。&quot;=&quot; の後にテキストを書いてください。</translation>
    </message>
    <message>
        <source>Nothing posted</source>
        <translation>何も投稿されませんでした</translation>
    </message>
    <message>
        <source>line %1 (%2): an unquoted &quot;,&quot; makes the text a list</source>
        <translation>%1 行目（%2）: 引用符の外の &quot;,&quot; でテキストがリストになっています</translation>
    </message>
    <message>
        <source>skirmish does not answer</source>
        <translation>skirmish が応答しません</translation>
    </message>
    <message>
        <source>skirmish is running already (process %1) but did not answer within %2 s, so no second window was opened. It may be stopped or hung: let it go on with &quot;kill -CONT %1&quot; or end it with &quot;kill %1&quot;, then start skirmish again.</source>
        <translation>skirmish はすでに動いていますが（プロセス %1）、%2 秒以内に応答しなかったため、二つ目のウィンドウは開きませんでした。停止しているか固まっているかもしれません。&quot;kill -CONT %1&quot; で再開させるか &quot;kill %1&quot; で終了させてから、もう一度 skirmish を起動してください。</translation>
    </message>
    <message>
        <source>Started without the one-copy guard</source>
        <translation>多重起動の防止なしで起動しました</translation>
    </message>
    <message>
        <source>No folder could hold the lock that keeps skirmish to one running copy: %1. Starting skirmish again opens a second window, which writes the same settings files.</source>
        <translation>skirmish を一つだけ動かすためのロックを置けるフォルダーがありません: %1。もう一度起動すると二つ目のウィンドウが開き、同じ設定ファイルに書き込みます。</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation>使い方: %1</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[オプション]</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>オプション:</translation>
    </message>
    <message>
        <source>Arguments:</source>
        <translation>引数:</translation>
    </message>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>コマンドラインオプションのヘルプを表示します。</translation>
    </message>
    <message>
        <source>Displays help including Qt specific options.</source>
        <translation>Qt 固有のオプションを含むヘルプを表示します。</translation>
    </message>
    <message>
        <source>Displays version information.</source>
        <translation>バージョン情報を表示します。</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>コンシューマキー</source>
        <translation>コンシューマキー</translation>
    </message>
    <message>
        <source>コンシューマシークレットキー</source>
        <translation>コンシューマシークレットキー</translation>
    </message>
    <message>
        <source>設定してくれ、頼む！</source>
        <translation>設定してくれ、頼む！</translation>
    </message>
    <message>
        <source>認証しろこのポンコツが！
しろってんだよ！</source>
        <translation>認証しろこのポンコツが！
しろってんだよ！</translation>
    </message>
    <message>
        <source>PIN（認証ページに出た番号）</source>
        <translation>PIN（認証ページに出た番号）</translation>
    </message>
    <message>
        <source>この手に限る</source>
        <translation>この手に限る</translation>
    </message>
    <message>
        <source>ホスト</source>
        <translation>ホスト</translation>
    </message>
    <message>
        <source>プロキシのホスト</source>
        <translation>プロキシのホスト</translation>
    </message>
    <message>
        <source>ポート</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>プロキシのポート</source>
        <translation>プロキシのポート</translation>
    </message>
    <message>
        <source>ユーザ</source>
        <translation>ユーザ</translation>
    </message>
    <message>
        <source>プロキシのユーザ</source>
        <translation>プロキシのユーザ</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>プロキシのパスワード</source>
        <translation>プロキシのパスワード</translation>
    </message>
    <message>
        <source>プロキシ抜きをしろ</source>
        <translation>プロキシ抜きをしろ</translation>
    </message>
    <message>
        <source>Latest 130</source>
        <translation>Latest 130</translation>
    </message>
    <message>
        <source>Latest 130（自分の投稿の日時）</source>
        <translation>Latest 130（自分の投稿の日時）</translation>
    </message>
    <message>
        <source>日 時刻</source>
        <translation>日 時刻</translation>
    </message>
    <message>
        <source>現時刻との差</source>
        <translation>現時刻との差</translation>
    </message>
    <message>
        <source>Latest 10</source>
        <translation>Latest 10</translation>
    </message>
    <message>
        <source>Latest 10（自分の投稿）</source>
        <translation>Latest 10（自分の投稿）</translation>
    </message>
    <message>
        <source>POST</source>
        <translation>POST</translation>
    </message>
    <message>
        <source>通信隊に連絡して自分とフォロワーの#skirmishを残らず傍受させろ</source>
        <translation>通信隊に連絡して自分とフォロワーの#skirmishを残らず傍受させろ</translation>
    </message>
    <message>
        <source>タイムライン</source>
        <translation>タイムライン</translation>
    </message>
    <message>
        <source>テンプレート 1</source>
        <translation>テンプレート 1</translation>
    </message>
    <message>
        <source>テンプレート 2</source>
        <translation>テンプレート 2</translation>
    </message>
    <message>
        <source>テンプレート 3</source>
        <translation>テンプレート 3</translation>
    </message>
    <message>
        <source>テンプレート 4</source>
        <translation>テンプレート 4</translation>
    </message>
    <message>
        <source>テンプレート 5</source>
        <translation>テンプレート 5</translation>
    </message>
    <message>
        <source>投稿する文</source>
        <translation>投稿する文</translation>
    </message>
    <message>
        <source>POST
Ctrl+Enter</source>
        <translation>POST
Ctrl+Enter</translation>
    </message>
    <message>
        <source>ctrl+</source>
        <translation>ctrl+</translation>
    </message>
    <message>
        <source>コマンドボタン</source>
        <translation>コマンドボタン</translation>
    </message>
</context>
<context>
    <name>commandline</name>
    <message>
        <source>Posts and follows #skirmish updates from one account in one window.
The program takes no options of its own besides these; Qt&apos;s options
(such as -platform, -style, -reverse) work as in every Qt program.
See skirmish(1) for authorization, key.txt and veri.cer.</source>
        <translation>ひとつのアカウントの #skirmish の投稿を、ひとつのウィンドウで投稿して追いかけます。
このほかに独自のオプションはありません。Qt のオプション
（-platform、-style、-reverse など）はどの Qt プログラムとも同じように使えます。
認証、key.txt、veri.cer については skirmish(1) を見てください。</translation>
    </message>
</context>
</TS>
