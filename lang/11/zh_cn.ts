<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainForm</name>
    <message>
        <source>tab_item_oneclearbg</source>
        <translation>单张图片</translation>
    </message>
    <message>
        <source>tab_item_batchclearbg</source>
        <translation>批量图片</translation>
    </message>
    <message>
        <source>tab_item_config</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>tab_item_clientservice</source>
        <translation>客服</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step1_remark</source>
        <translation>第 1 步：选择本机图片或者输入网络图片地址</translation>
    </message>
    <message>
        <source>btn_oneclearbg_selsrcpath</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step2_remark</source>
        <translation>第 2 步：选择存储目录</translation>
    </message>
    <message>
        <source>btn_oneclearbg_seltarpath</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step3_remark</source>
        <translation>第 3 步：保存图片大小</translation>
    </message>
    <message>
        <source>rb_oneclearbg_tar_autosize</source>
        <translation>自适应</translation>
    </message>
    <message>
        <source>rb_oneclearbg_tar_customsize</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>lab_oneclearbg_tar_width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>lab_oneclearbg_tar_height</source>
        <translation>高度</translation>
    </message>
    <message>
        <source>lab_oneclearbg_step4_remark</source>
        <translation>第 4 步：图片边缘和背景填充</translation>
    </message>
    <message>
        <source>btn_oneclearbg_work</source>
        <translation>第 5 步：清除背景</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step1_remark</source>
        <translation>第 1 步：选择图片目录</translation>
    </message>
    <message>
        <source>btn_batchclearbg_selsrcpath</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step2_remark</source>
        <translation>第 2 步：选择存储目录</translation>
    </message>
    <message>
        <source>btn_batchclearbg_seltarpath</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step3_remark</source>
        <translation>第 3 步：存储格式为</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step4_remark</source>
        <translation>第 4 步：保存图片大小</translation>
    </message>
    <message>
        <source>rb_batchclearbg_tar_autosize</source>
        <translation>自适应</translation>
    </message>
    <message>
        <source>rb_batchclearbg_tar_customsize</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>lab_batchclearbg_tar_width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>lab_batchclearbg_tar_height</source>
        <translation>高度</translation>
    </message>
    <message>
        <source>lab_batchclearbg_step5_remark</source>
        <translation>第 5 步：图片边缘和背景填充</translation>
    </message>
    <message>
        <source>btn_batchclearbg_work</source>
        <translation>第 6 步：清除背景</translation>
    </message>
    <message>
        <source>lab_config_api</source>
        <translation>接口地址：</translation>
    </message>
    <message>
        <source>btn_config_save</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>txt_clientservice_contact</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;meta charset="utf-8" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
hr { height: 1px; border-width: 0; }
li.unchecked::marker { content: "\2610"; }
li.checked::marker { content: "\2612"; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'Microsoft YaHei'; font-size:10pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;软件使用问题请联系&lt;/p&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;span style=" font-family:'Segoe UI';"&gt;微信  example-support&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;span style=" font-family:'Segoe UI';"&gt;QQ    10000000&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;span style=" font-family:'Segoe UI';"&gt;邮箱  support@example.com&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>tar_customsize_width_ratio</source>
        <translation>宽度比例为准</translation>
    </message>
    <message>
        <source>tar_customsize_height_ratio</source>
        <translation>高度比例为准</translation>
    </message>
    <message>
        <source>tar_customsize_set_size</source>
        <translation>指定尺寸为准</translation>
    </message>
    <message>
        <source>background_color_transparent</source>
        <translation>背景透明</translation>
    </message>
    <message>
        <source>background_color_white</source>
        <translation>背景白色</translation>
    </message>
    <message>
        <source>background_color_customize</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>mesbox_btn_ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>mesbox_title_hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>config_save_success</source>
        <translation>设置已保存。</translation>
    </message>
    <message>
        <source>config_save_failed</source>
        <translation>接口地址未保存：</translation>
    </message>
    <message>
        <source>filefilter_all_file</source>
        <translation>所有文件</translation>
    </message>
    <message>
        <source>filedialog_title_selectfile</source>
        <translation>选择图片</translation>
    </message>
    <message>
        <source>openfile_not_supported</source>
        <translation>不支持该文件，请选择 JPG、JPEG、PNG、BMP、WEBP、ICO、TGA、TIFF、AVIF 格式的图片。</translation>
    </message>
    <message>
        <source>select_local_net_picture</source>
        <translation>请选择本机图片或者输入网络图片地址。</translation>
    </message>
    <message>
        <source>source_picture_not_support</source>
        <translation>不支持该图片格式，支持的格式：JPG、JPEG、PNG、BMP、WEBP、ICO、TGA、TIFF、AVIF。</translation>
    </message>
    <message>
        <source>clear_background_picture_invalid</source>
        <translation>图片不存在，或者网络图片地址无效。</translation>
    </message>
    <message>
        <source>select_save_directory</source>
        <translation>请选择存储位置</translation>
    </message>
    <message>
        <source>target_picture_not_support</source>
        <translation>不支持该存储格式，请使用 PNG、JPG、JPEG、BMP、WEBP 或 ICO。</translation>
    </message>
    <message>
        <source>picture_width_invalid</source>
        <translation>请输入大于 0 的宽度。</translation>
    </message>
    <message>
        <source>picture_height_invalid</source>
        <translation>请输入大于 0 的高度。</translation>
    </message>
    <message>
        <source>clear_background_working</source>
        <translation>正在清除背景…</translation>
    </message>
    <message>
        <source>second</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>one_clear_background_finish</source>
        <translation>背景已清除，图片已保存。</translation>
    </message>
    <message>
        <source>api_removebg_code_402</source>
        <translation>服务额度已用完（402），请联系客服。</translation>
    </message>
    <message>
        <source>api_removebg_code_403</source>
        <translation>服务拒绝了访问凭证（403），请再试一次。</translation>
    </message>
    <message>
        <source>api_removebg_code_404</source>
        <translation>服务找不到所请求的内容（404）。</translation>
    </message>
    <message>
        <source>api_removebg_code_405</source>
        <translation>服务不允许此请求（405）。</translation>
    </message>
    <message>
        <source>api_removebg_code_406</source>
        <translation>服务无法处理这张图片（406）。</translation>
    </message>
    <message>
        <source>api_removebg_code_500</source>
        <translation>服务内部出错（500），请稍后再试。</translation>
    </message>
    <message>
        <source>api_removebg_code_501</source>
        <translation>服务暂不支持此请求（501）。</translation>
    </message>
    <message>
        <source>error_code</source>
        <translation>出错，错误代码</translation>
    </message>
    <message>
        <source>select_source_directory</source>
        <translation>选择图片目录</translation>
    </message>
    <message>
        <source>select_picture_directory</source>
        <translation>请选择图片目录。</translation>
    </message>
    <message>
        <source>picture_source_target_directory_same</source>
        <translation>图片目录和存储目录不能是同一个目录。</translation>
    </message>
    <message>
        <source>select_save_format</source>
        <translation>请选择存储格式。</translation>
    </message>
    <message>
        <source>numeric_file_succeed</source>
        <translation> 张图片已完成</translation>
    </message>
</context>
</TS>
